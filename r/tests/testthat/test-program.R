# The package against the program on the same inputs: the kernel within the file's six
# digits, the importance file's values, and the module files byte for byte.

fixtures <- list(
  example = function(folder) {
    list(network = example_file("network.tsv"), gene_list = example_file("gene_list.tsv"),
         made = read_network(example_file("network.tsv"), threads = 2))
  },
  generated = function(folder) {
    inputs <- generated_inputs()
    network <- write_tsv(inputs$pairs, file.path(folder, "network.tsv"))
    # The R side takes the pairs as a data frame, read as the file is.
    list(network = network, gene_list = write_tsv(inputs$list, file.path(folder, "gene_list.tsv")),
         made = quietly(as_tavenor_network(inputs$pairs, weight = "Score", threads = 2)))
  }
)

for (name in names(fixtures)) {
  test_that(paste("the package gives the program's results on the", name, "network"), {
    folder <- withr::local_tempdir("tavenor-test-")
    fixture <- fixtures[[name]](folder)
    in_folder(folder, run_program(folder, "--network", fixture$network, "--gene_list", fixture$gene_list,
                                  "-D", "-G", "-C", "-s", "30", "-j", "prog"))
    network <- fixture$made
    expect_identical(network$genes, read_network(fixture$network, threads = 2)$genes)
    expect_identical(network_edges(network), network_edges(read_network(fixture$network, threads = 2)))

    weights <- read_gene_list(fixture$gene_list)
    kernel <- diffusion_kernel(network, threads = 2)
    written <- read_kernel_file(file.path(folder, "prog_diffusion_kernel_0.01.txt"), network, threads = 2)
    expect_identical(dimnames(kernel), list(network$genes, network$genes))
    expect_true(all(abs(kernel - written) <= 5e-6 * abs(kernel)))

    scores <- quietly(importance(network, weights, threads = 2))
    expect_identical(readLines(file.path(folder, "prog_gene_importance_0.5.txt")),
                     c("Gene\tdensity_score", paste0(names(scores), "\t", sprintf("%g", scores))))

    # The kernel, importance and seed gene files the package writes are the program's.
    written_paths <- c(write_kernel_file(network, kernel, "r", folder, threads = 2),
                       write_importance_file(network, scores, "r", folder),
                       write_seed_genes(network, weights, "r", folder))
    expect_identical(basename(written_paths), c("r_diffusion_kernel_0.01.txt", "r_gene_importance_0.5.txt",
                                                "r_seed_genes_not_in_network.txt"))
    for (path in written_paths) {
      expect_identical(readBin(path, "raw", 1e9), readBin(sub("/r_", "/prog_", path), "raw", 1e9), label = path)
    }
    modules <- quietly(cluster(network, kernel, scores, weights, size = 30, threads = 2))
    paths <- write_modules(modules, "r", folder)
    for (key in c("modules", "clusters", "genes")) {
      ours <- file.path(folder, paste0("r_", key, "_30_0.1.txt"))
      expect_true(ours %in% paths)
      expect_identical(readBin(ours, "raw", 1e8),
                       readBin(file.path(folder, paste0("prog_", key, "_30_0.1.txt")), "raw", 1e8), label = key)
    }
    # The tables say what the files say.
    genes_file <- utils::read.delim(file.path(folder, "prog_genes_30_0.1.txt"), colClasses = "character")
    expect_identical(names(modules$membership), genes_file$Gene)
    expect_identical(unname(modules$membership), as.integer(genes_file$Module))
    expect_identical(sort(names(modules$membership)[genes_file$seed_gene == "1"]), sort(intersect(
      names(modules$membership), modules$seeds)))
    edges_file <- utils::read.delim(file.path(folder, "prog_modules_30_0.1.txt"), colClasses = "character")
    expect_identical(modules$edges$gene_a, edges_file$GeneA)
    expect_identical(modules$edges$module, as.integer(edges_file$Module_num))
    expect_identical(sum(modules$modules$genes), length(modules$membership))
  })
}

test_that("results do not depend on the number of threads", {
  inputs <- generated_inputs(genes = 600, edges = 3000)
  network <- quietly(as_tavenor_network(inputs$pairs, weight = "Score", threads = 1))
  runs <- lapply(c(1, 3), function(threads) {
    kernel <- diffusion_kernel(network, method = "expansion", threads = threads)
    scores <- quietly(importance(network, inputs$list, threads = threads))
    modules <- quietly(cluster(network, kernel, scores, inputs$list$Gene, size = 20, threads = threads))
    list(kernel = kernel[, ], scores = scores, membership = modules$membership)
  })
  expect_identical(runs[[1]], runs[[2]])
})

test_that("a kernel read back from its file clusters as the program clusters it", {
  folder <- withr::local_tempdir("tavenor-test-")
  in_folder(folder, run_program(folder, "--network", example_file("network.tsv"), "--gene_list",
                                example_file("gene_list.tsv"), "-D", "-G", "-j", "first"))
  in_folder(folder, run_program(folder, "--network", example_file("network.tsv"), "--gene_list",
                                example_file("gene_list.tsv"), "--diffusion_kernel", "first_diffusion_kernel_0.01.txt",
                                "--gene_importance", "first_gene_importance_0.5.txt", "-C", "-j", "second"))
  network <- read_network(example_file("network.tsv"), threads = 2)
  kernel <- read_kernel_file(file.path(folder, "first_diffusion_kernel_0.01.txt"), network, threads = 2)
  scores <- read_importance_file(file.path(folder, "first_gene_importance_0.5.txt"), network)
  expect_identical(attr(kernel, "beta"), 0.01)
  expect_identical(attr(scores, "restart"), 0.5)
  modules <- quietly(cluster(network, kernel, scores, read_gene_list(example_file("gene_list.tsv")), threads = 2))
  write_modules(modules, "r", folder)
  for (key in c("modules", "clusters", "genes")) {
    expect_identical(readBin(file.path(folder, paste0("r_", key, "_0_0.1.txt")), "raw", 1e8),
                     readBin(file.path(folder, paste0("second_", key, "_0_0.1.txt")), "raw", 1e8), label = key)
  }
})

test_that("a .npy kernel file reads as the text file of the same run, its genes file checked", {
  folder <- withr::local_tempdir("tavenor-test-")
  for (format in c("text", "npy")) {
    in_folder(folder, run_program(folder, "--network", example_file("network.tsv"), "--gene_list",
                                  example_file("gene_list.tsv"), "-D", "-G", "--kernel_file_format", format,
                                  "-j", format))
  }
  network <- read_network(example_file("network.tsv"), threads = 2)
  text <- read_kernel_file(file.path(folder, "text_diffusion_kernel_0.01.txt"), network, threads = 2)
  npy <- read_kernel_file(file.path(folder, "npy_diffusion_kernel_0.01.npy"), network, threads = 2)
  expect_identical(npy, text)
  expect_identical(attr(npy, "beta"), 0.01)
  # Written from the kernel in memory, rounded as the file holds it, the .npy and its genes
  # file are the program's.
  kernel <- diffusion_kernel(network, threads = 2, rounded = TRUE)
  expect_identical(kernel[, ], text[, ])
  paths <- write_kernel_file(network, kernel, "r", folder, format = "npy", threads = 2)
  expect_identical(basename(paths), c("r_diffusion_kernel_0.01.npy", "r_diffusion_kernel_0.01.genes.txt"))
  for (path in paths) {
    expect_identical(readBin(path, "raw", 1e8), readBin(sub("/r_", "/npy_", path), "raw", 1e8), label = path)
  }
  genes <- file.path(folder, "npy_diffusion_kernel_0.01.genes.txt")
  writeLines(rev(readLines(genes)), genes)
  error <- expect_error(read_kernel_file(file.path(folder, "npy_diffusion_kernel_0.01.npy"), network, threads = 2),
                        class = "tavenor_error")
  expect_match(conditionMessage(error), "genes.txt", fixed = TRUE)
})

test_that("the scan, the significance and the gene-set tables are the program's files of the same seed", {
  folder <- withr::local_tempdir("tavenor-test-")
  in_folder(folder, run_program(folder, "--network", example_file("network.tsv"), "--gene_list",
                                example_file("gene_list.tsv"), "-D", "-G", "-P", "1", "-C", "-s", "30",
                                "--permutations", "40", "--random_seed", "3", "--gene_sets",
                                example_file("gene_sets.gmt"), "-j", "prog"))
  network <- read_network(example_file("network.tsv"), threads = 2)
  weights <- read_gene_list(example_file("gene_list.tsv"))
  # With -P the program clusters the kernel as its file holds it: rounded so in memory, no file.
  kernel <- diffusion_kernel(network, threads = 2, rounded = TRUE)
  expect_identical(kernel[, ], read_kernel_file(file.path(folder, "prog_diffusion_kernel_0.01.txt"), network,
                                                threads = 2)[, ])
  scores <- quietly(importance(network, weights, threads = 2))
  found <- quietly(neighborhood_scan(network, kernel, scores, weights, level = 1, threads = 2))
  tested <- quietly(significance(network, kernel, weights, weights, size = 30, permutations = 40, seed = 3,
                                 scan_level = 1, threads = 2))
  modules <- quietly(cluster(network, kernel, scores, weights, size = 30, threads = 2))
  enriched <- gene_set_enrichment(modules, read_gene_sets(example_file("gene_sets.gmt")), threads = 2)
  paths <- c(write_result(found, "r", folder), write_result(tested, "r", folder), write_result(enriched, "r", folder))
  expect_identical(basename(paths), c("r_neighborhood.txt", "r_significance_30_0.1.txt", "r_significance_scan_30.txt",
                                      "r_gene_sets_30_0.1.txt"))
  for (path in paths) {
    expect_identical(readBin(path, "raw", 1e8), readBin(sub("/r_", "/prog_", path), "raw", 1e8), label = path)
  }
  # The file keeps its own cut, q at most 0.25, whatever the table's.
  few <- gene_set_enrichment(modules, read_gene_sets(example_file("gene_sets.gmt")), q_max = 0.05, threads = 2)
  expect_true(all(few$q_value <= 0.05) && nrow(few) < sum(enriched$q_value <= 0.25))
  cut <- write_result(few, "r05", folder)
  expect_identical(readBin(cut, "raw", 1e8), readBin(file.path(folder, "prog_gene_sets_30_0.1.txt"), "raw", 1e8))
  # Every file of the run, from the results in memory, the kernel written once.
  all <- write_run_files(modules, "all", folder, kernel = kernel, scan = found, significance = tested,
                         enrichment = enriched, threads = 2)
  expect_setequal(sub("^all_", "", basename(all)), sub("^prog_", "", list.files(folder, "^prog_")))
  for (path in all) {
    expect_identical(readBin(path, "raw", 1e8), readBin(sub("/all_", "/prog_", path), "raw", 1e8), label = path)
  }
  # The tables hold what the files hold.
  expect_identical(nrow(found$summary), 6L)
  expect_identical(found$rows$threshold, utils::read.delim(file.path(folder, "prog_neighborhood.txt"),
                                                          check.names = FALSE)[["similarity threshold"]])
  expect_identical(tested$modules$module, modules$modules$module)
  expect_true(all(tested$scan$scan_adjusted_p >= 0 & tested$scan$scan_adjusted_p <= 1))
  in_file <- utils::read.delim(file.path(folder, "prog_gene_sets_30_0.1.txt"), stringsAsFactors = FALSE)
  kept <- enriched[enriched$q_value <= 0.25, ]
  expect_identical(paste(kept$module, kept$gene_set), paste(in_file$Module, in_file$gene_set))
  expect_identical(vapply(kept$overlap_genes, paste, "", collapse = ","), in_file$overlap_genes)
  # The readers give the package's tables from the program's files.
  at <- function(name) file.path(folder, paste0("prog_", name))
  expect_identical(read_neighborhood(at("neighborhood.txt")), found$rows)
  expect_identical(read_significance(at("significance_30_0.1.txt")), tested$modules)
  expect_identical(read_significance_scan(at("significance_scan_30.txt")), tested$scan)
  read_sets <- read_gene_set_enrichment(at("gene_sets_30_0.1.txt"))
  same <- c("module", "gene_set", "description", "overlap", "overlap_genes")
  expect_identical(as.list(read_sets[same]), as.list(kept[same]))
  expect_true(all(abs(read_sets$q_value - kept$q_value) <= 5e-6 * kept$q_value))
  again <- read_modules("prog", size = 30, neighborhood = 0.1, folder = folder)
  expect_identical(again$membership, modules$membership)
  expect_identical(again$edges, modules$edges)
  expect_identical(again$modules[, c("module", "genes", "seed_genes", "members")],
                   modules$modules[, c("module", "genes", "seed_genes", "members")])
  expect_true(all(abs(again$modules$seed_gene_fraction - modules$modules$seed_gene_fraction) <= 5e-6))
  expect_identical(unname(again$parameters[["largest module size"]]), "30")
  left_out <- read_seed_genes(at("seed_genes_not_in_network.txt"))
  expect_true(length(left_out) > 0 && !any(left_out %in% network$genes))
  # Sets given as a list read as the GMT lines of the same sets.
  sets <- read_gene_sets(example_file("gene_sets.gmt"))
  from_list <- gene_set_enrichment(modules, stats::setNames(sets$genes, sets$names), threads = 2)
  expect_identical(from_list[, c("module", "gene_set", "q_value")], enriched[, c("module", "gene_set", "q_value")])
})

test_that("neighborhood = \"auto\" chooses as -n auto does, and writes its files", {
  folder <- withr::local_tempdir("tavenor-test-")
  network <- read_network(example_file("network.tsv"), threads = 2)
  weights <- read_gene_list(example_file("gene_list.tsv"))
  cases <- list(list(args = c("-s", "30"), sizes = NULL), list(args = c("--sizes", "15,30,45"), sizes = c(45, 15, 30)))
  for (k in seq_along(cases)) {
    job <- paste0("prog", k)
    output <- in_folder(folder, run_program(folder, "--network", example_file("network.tsv"), "--gene_list",
                                            example_file("gene_list.tsv"), "-D", "-G", "-P", "1", "-C", "-n", "auto",
                                            cases[[k]]$args, "--permutations", "40", "--random_seed", "3", "-j", job))
    kernel <- read_kernel_file(file.path(folder, paste0(job, "_diffusion_kernel_0.01.txt")), network, threads = 2)
    tested <- quietly(significance(network, kernel, weights, weights, neighborhood = "auto", size = 30,
                                   sizes = cases[[k]]$sizes, permutations = 40, seed = 3, scan_level = 1,
                                   threads = 2))
    expect_true(tested$choice %in% output, label = tested$choice)
    paths <- write_result(tested, paste0("r", k), folder)
    expect_identical(basename(paths[1]), sprintf("r%d_significance_%g_%g.txt", k, tested$size, tested$neighborhood))
    for (path in paths) {
      expect_identical(readBin(path, "raw", 1e8), readBin(sub(paste0("/r", k, "_"), paste0("/", job, "_"), path),
                                                          "raw", 1e8), label = path)
    }
    expect_true(all(tested$modules$scan_adjusted_p >= tested$modules$permutation_p))
  }
})

# The Python package the program's build puts beside it (build/python), or none.
python_package <- function() {
  folder <- file.path(dirname(program()), "python")
  # The interpreter the build made it for (Debian's, whose numpy and pandas it imports).
  python <- if (file.exists("/usr/bin/python3")) "/usr/bin/python3" else Sys.which("python3")
  if (!dir.exists(file.path(folder, "tavenor")) || !nzchar(python)) skip("the Python package is not built")
  ok <- suppressWarnings(system2(python, c("-c", shQuote("import tavenor.cli")), stdout = FALSE, stderr = FALSE,
                                 env = paste0("PYTHONPATH=", folder)))
  if (ok != 0) skip("the Python package does not import")
  list(python = python, path = folder)
}

test_that("the Cytoscape export from results in memory is tavenor-plot's from the run's files", {
  python <- python_package()
  folder <- withr::local_tempdir("tavenor-test-")
  in_folder(folder, run_program(folder, "--network", example_file("network.tsv"), "--gene_list",
                                example_file("gene_list.tsv"), "-D", "-G", "-C", "-s", "30", "--gene_sets",
                                example_file("gene_sets.gmt"), "-j", "prog"))
  network <- read_network(example_file("network.tsv"), threads = 2)
  weights <- read_gene_list(example_file("gene_list.tsv"))
  scores <- quietly(importance(network, weights, threads = 2))
  modules <- quietly(cluster(network, diffusion_kernel(network, threads = 2), scores, weights, size = 30, threads = 2))
  enriched <- gene_set_enrichment(modules, example_file("gene_sets.gmt"), threads = 2)
  for (sets in c(FALSE, TRUE)) {
    if (!sets) file.rename(file.path(folder, "prog_gene_sets_30_0.1.txt"), file.path(folder, "sets.txt"))
    if (sets) file.rename(file.path(folder, "sets.txt"), file.path(folder, "prog_gene_sets_30_0.1.txt"))
    said <- system2(python$python, c("-c", shQuote("import sys, tavenor.cli; sys.exit(tavenor.cli.main(sys.argv[1:]))"),
                                     "cytoscape", "--network", example_file("network.tsv"), "--gene_list",
                                     example_file("gene_list.tsv"), "--job", "prog", "--dir", folder, "-o",
                                     file.path(folder, "python")),
                    stdout = TRUE, stderr = TRUE, env = paste0("PYTHONPATH=", python$path))
    expect_null(attr(said, "status"))
    # The weights as the file lists them, sign kept: the export's direction column.
    listed <- utils::read.delim(example_file("gene_list.tsv"), stringsAsFactors = FALSE)
    signed <- stats::setNames(listed$FC, listed$Gene)
    paths <- export_cytoscape(modules, signed, file.path(folder, "r"), enrichment = if (sets) enriched)
    expect_identical(basename(paths), c("r.graphml", "r_nodes.tsv", "r_edges.tsv"))
    for (path in paths) {
      expect_identical(readBin(path, "raw", 1e8), readBin(sub("/r", "/python", path), "raw", 1e8),
                       label = paste(path, sets))
    }
  }
  error <- expect_error(export_cytoscape(modules, weights, file.path(folder, "none", "r")), class = "tavenor_error")
  expect_match(conditionMessage(error), "the output folder", fixed = TRUE)
})

test_that("the run record and the gene table read back as the program wrote them", {
  skip_if_not_installed("jsonlite")
  folder <- withr::local_tempdir("tavenor-test-")
  in_folder(folder, run_program(folder, "--network", example_file("network.tsv"), "--gene_list",
                                example_file("gene_list.tsv"), "-D", "-G", "-P", "1", "-C", "-n", "auto", "-s",
                                "30", "--permutations", "20", "-j", "prog", "--run_record", "--gene_table"))
  run <- read_run(file.path(folder, "prog_run.json"))
  expect_true(run$parameters$neighborhood_auto)
  chosen <- run$neighborhood_choice$neighborhood
  expect_identical(run$parameters$neighborhood, chosen)
  files <- vapply(run$files, function(f) f$path, "")
  names(files) <- vapply(run$files, function(f) f$kind, "")
  expect_setequal(files, setdiff(list.files(folder, pattern = "^prog_"), "prog_run.json"))
  path <- function(kind) file.path(folder, files[[kind]])
  written <- read_gene_table(path("gene_table"))
  made <- gene_table(path("genes"), example_file("gene_list.tsv"), importance = path("gene_importance"),
                     significance = path("significance"))
  expect_identical(made, written)
  expect_true(all(written$direction[written$initial_weight < 0] == "down"))
  expect_false(anyNA(written$scan_adjusted_p))
  expect_error(read_run(path("genes")), "is not a run record", class = "tavenor_error")
})

test_that("a module is drawn with its first neighbours", {
  network <- read_network(example_file("network.tsv"), threads = 2)
  weights <- read_gene_list(example_file("gene_list.tsv"))
  modules <- quietly(cluster(network, diffusion_kernel(network, threads = 2), quietly(importance(
    network, weights, threads = 2)), weights, size = 30, threads = 2))
  number <- modules$modules$module[which.max(modules$modules$genes)]
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plot_module_neighbours(network, modules, number, example_file("gene_list.tsv"), max_neighbours = 5)
  genes <- names(modules$membership)[modules$membership == number]
  expect_setequal(drawn$genes, genes)
  edges <- network_edges(network)
  across <- edges[xor(edges$gene_a %in% genes, edges$gene_b %in% genes), ]
  outside <- unique(ifelse(across$gene_a %in% genes, across$gene_b, across$gene_a))
  expect_identical(drawn$all_neighbours, length(outside))
  expect_length(drawn$neighbours, min(5, length(outside)))
  expect_true(all(drawn$neighbours %in% outside))
  expect_error(plot_module_neighbours(network, modules, 99999, example_file("gene_list.tsv")),
               "no module numbered", class = "tavenor_error")
})

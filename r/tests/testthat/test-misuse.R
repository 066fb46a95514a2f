# Inputs as an R user gives them: each misuse gets its named message or the result it means,
# never a crash, a data dump or a silent guess. Where the program has words for the same
# input, the message is the program's (held against the program below).

no_seed <- "There are no seed genes and Tavenor 2.0 stops"
improper <- "Cannot calculate the gene importance because improper gene-gene correlation matrix!"

example <- local({
  made <- NULL
  function() {
    if (is.null(made)) {
      network <- read_network(example_file("network.tsv"), threads = 2)
      weights <- read_gene_list(example_file("gene_list.tsv"))
      kernel <- diffusion_kernel(network, threads = 2)
      scores <- quietly(importance(network, weights, threads = 2))
      order <- rev(network$genes)
      listed <- utils::read.delim(example_file("gene_list.tsv"), stringsAsFactors = FALSE)
      made <<- list(network = network, weights = weights, kernel = kernel, scores = scores, listed = listed,
                    order = c(order[-(1:10)], order[1:10]),
                    reference = quietly(cluster(network, kernel, scores, weights, size = 30, threads = 2)))
    }
    made
  }
})

modules_of <- function(e, scores = e$scores, seeds = e$weights, kernel = e$kernel, ...) {
  quietly(cluster(e$network, kernel, scores, seeds, size = 30, threads = 2, ...))
}

with_na <- function(kernel) {
  copy <- kernel[, ]
  copy[4, 6] <- NA
  copy
}

other_importance <- file.path(tempdir(), "other_gene_importance_0.5.txt")

# (case, call on the example, expected: the start of a tavenor_error's message, or "same" for
# a call that must give the reference's modules, which is what the program does)
cases <- list(
  # Names are names: a factor by its labels, never its codes.
  list("seeds as a character vector", function(e) modules_of(e, seeds = e$listed$Gene), "same"),
  list("seeds as a factor", function(e) modules_of(e, seeds = factor(e$listed$Gene)), "same"),
  list("seeds as a factor with levels in another order",
       function(e) modules_of(e, seeds = factor(e$listed$Gene, levels = rev(sort(e$listed$Gene)))), "same"),
  list("seeds as a one-column data frame", function(e) modules_of(e, seeds = e$listed["Gene"]), "same"),
  list("seeds as weights named by gene", function(e) modules_of(e, seeds = stats::setNames(e$listed$FC, e$listed$Gene)),
       "same"),
  list("weights as a two-column data frame, signed",
       function(e) modules_of(e, scores = quietly(importance(e$network, e$listed, threads = 2))), "same"),
  list("weights named by gene, signed", function(e) modules_of(
    e, scores = quietly(importance(e$network, stats::setNames(e$listed$FC, e$listed$Gene), threads = 2))), "same"),
  list("a plain copy of the kernel", function(e) modules_of(e, kernel = e$kernel[, ]), "same"),
  # A kernel and scores are read by their names, in any order.
  list("a kernel in another gene order", function(e) modules_of(e, kernel = e$kernel[e$order, e$order]), "same"),
  list("a kernel without dimnames, with genes", function(e) {
    modules_of(e, kernel = unname(e$kernel[e$order, e$order]), genes = e$order)
  }, "same"),
  list("scores in another order", function(e) modules_of(e, scores = sort(e$scores)), "same"),
  list("scores without names, with genes", function(e) {
    modules_of(e, scores = unname(sort(e$scores)), genes = names(sort(e$scores)))
  }, "same"),
  list("weights without names, with genes", function(e) modules_of(
    e, scores = quietly(importance(e$network, rev(e$listed$FC), genes = rev(e$listed$Gene), threads = 2))), "same"),
  # Bad identifiers.
  list("integer IDs on a symbol network", function(e) importance(e$network, c(7157L, 4193L)), no_seed),
  list("whole numbers as IDs", function(e) cluster(e$network, e$kernel, e$scores, c(7157, 4193)), no_seed),
  list("weights without names", function(e) importance(e$network, e$listed$FC),
       "weights: gene names are text or whole numbers, not"),
  list("a missing name", function(e) cluster(e$network, e$kernel, e$scores, c("FAM38", NA)),
       "seeds: 1 gene name is missing (NA) at position 2; drop them first"),
  list("a TRUE/FALSE mask", function(e) cluster(e$network, e$kernel, e$scores, c(FAM38 = TRUE)),
       "seeds: a vector of TRUE/FALSE; select the genes first"),
  list("a list of genes", function(e) importance(e$network, list("FAM38")), "weights: list is not a form of genes"),
  list("a three-column data frame", function(e) importance(e$network, data.frame(a = "FAM38", b = 1, c = 2)),
       "weights: a data frame of 3 columns"),
  list("text weights", function(e) importance(e$network, data.frame(g = "FAM38", w = "high")),
       "weights: a data frame of two columns holds names, then weights; its second column \"w\" is not numbers"),
  # Names outside the network: the program's words.
  list("no seed in the network", function(e) cluster(e$network, e$kernel, e$scores, c("fam38", "col58a")), no_seed),
  list("an empty list", function(e) cluster(e$network, e$kernel, e$scores, character()),
       "seeds: no gene given. The seed gene threshold may be too large"),
  list("an empty weight table", function(e) importance(e$network, e$listed[0, ]), "weights: no gene given."),
  # Weights.
  list("an NA weight", function(e) importance(e$network, c(FAM38 = NA, COL58A = 1)),
       "weights: 1 gene has a missing (NA or NaN) weight: FAM38"),
  list("a NaN weight", function(e) importance(e$network, c(FAM38 = NaN, COL58A = 1)),
       "weights: 1 gene has a missing (NA or NaN) weight: FAM38"),
  list("an infinite weight", function(e) importance(e$network, c(FAM38 = 1, COL58A = -Inf)),
       "weights: 1 gene has an infinite weight: COL58A"),
  list("all weights 0", function(e) importance(e$network, c(FAM38 = 0, COL58A = 0)),
       paste0(improper, " (every network gene weighs 0)")),
  # Scores and kernels.
  list("scores of some genes only", function(e) cluster(e$network, e$kernel, e$scores[-(1:5)], e$weights),
       "importance: no score for 5 of the 320 network genes: "),
  list("an NA score", function(e) cluster(e$network, e$kernel, replace(e$scores, 1, NA), e$weights),
       "importance: 1 gene has no finite score (NA, NaN or Inf): "),
  list("scores as text", function(e) cluster(e$network, e$kernel, as.character(e$scores), e$weights),
       "importance: one score per network gene"),
  list("a kernel of the wrong size", function(e) cluster(e$network, diag(3), e$scores, e$weights),
       "the kernel must be a 320 x 320 matrix of numbers, one row and column per network gene, not 3 x 3"),
  list("a kernel with NA", function(e) cluster(e$network, with_na(e$kernel), e$scores, e$weights),
       "the kernel holds NA or NaN at row 4, column 6: every value of a kernel is a finite number"),
  list("a kernel as a data frame", function(e) cluster(e$network, as.data.frame(e$kernel[, ]), e$scores, e$weights),
       "the kernel is a data frame"),
  list("a kernel without dimnames in another order", function(e) {
    cluster(e$network, unname(e$kernel[e$order, e$order]), e$scores, e$weights)
  }, "the kernel has no gene names (dimnames), so nothing tells the order of its rows: give them"),
  list("a kernel without dimnames, genes of another length", function(e) {
    cluster(e$network, unname(e$kernel[, ]), e$scores, e$weights, genes = e$order[-1])
  }, "genes: 319 names for the 320 values of the kernel's rows"),
  list("a kernel whose rows and columns differ", function(e) {
    cluster(e$network, e$kernel[e$order, ], e$scores, e$weights)
  }, "the kernel's rows and columns name other genes: row 1 is"),
  list("a kernel with a gene of another network", function(e) {
    kernel <- e$kernel[, ]
    dimnames(kernel) <- lapply(dimnames(kernel), replace, 2, "NOT_A_GENE")
    cluster(e$network, kernel, e$scores, e$weights)
  }, "the kernel's genes: \"NOT_A_GENE\" (position 2) is not a network gene: values of another network?"),
  list("a kernel naming a gene twice", function(e) {
    kernel <- e$kernel[, ]
    dimnames(kernel) <- lapply(dimnames(kernel), function(names) replace(names, 5, names[3]))
    cluster(e$network, kernel, e$scores, e$weights)
  }, "the kernel's genes: the gene \"ADAM30\" is named twice (positions 3 and 5)"),
  list("a kernel naming its rows only", function(e) {
    kernel <- e$kernel[, ]
    colnames(kernel) <- NULL
    cluster(e$network, kernel, e$scores, e$weights)
  }, "the kernel names its rows but not its columns"),
  list("scores without names", function(e) cluster(e$network, e$kernel, unname(sort(e$scores)), e$weights),
       "importance: a vector without gene names, whose order nothing tells"),
  list("scores of another network", function(e) cluster(e$network, e$kernel, c(e$scores, NOT_A_GENE = 1), e$weights),
       "importance: 1 name is not a network gene: NOT_A_GENE (scores of another network?)"),
  list("a gene with two scores", function(e) cluster(e$network, e$kernel, c(e$scores, e$scores[2] + 1), e$weights),
       "importance: the gene \""),
  list("scores from a reordered table's column", function(e) {
    table <- data.frame(gene = names(e$scores), importance = e$scores)
    table <- table[order(table$importance), ]
    cluster(e$network, e$kernel, table$importance, e$weights)
  }, "importance: a vector without gene names"),
  list("scores as a data frame", function(e) {
    cluster(e$network, e$kernel, data.frame(gene = names(e$scores), importance = e$scores), e$weights)
  }, "importance: one score per network gene, as a numeric vector named by gene (what importance() returns), not a data frame of 2 columns"),
  # Parameters.
  list("neighborhood 1", function(e) cluster(e$network, e$kernel, e$scores, e$weights, neighborhood = 1),
       "neighborhood must be one number above 0 and below 1, not 1"),
  list("neighborhood NA", function(e) cluster(e$network, e$kernel, e$scores, e$weights, neighborhood = NA),
       "neighborhood must be one number above 0 and below 1, not NA"),
  list("two sizes", function(e) cluster(e$network, e$kernel, e$scores, e$weights, size = c(10, 20)),
       "size must be one number of 0 or more, not a numeric vector of 2 values"),
  list("restart 0", function(e) importance(e$network, e$weights, restart = 0),
       "restart must be one number above 0 and at most 1, not 0"),
  list("importance's arguments swapped", function(e) importance(e$network, 0.5, e$weights),
       paste("restart must be one number above 0 and at most 1, not a numeric vector of 40 values named by gene;",
             "a vector named by gene goes where the genes go: are the arguments in another order?")),
  list("beta as text", function(e) diffusion_kernel(e$network, beta = "0.01"), 'beta must be one number above 0, not "0.01"'),
  list("another kernel method", function(e) diffusion_kernel(e$network, method = "fast"),
       'method must be "auto", "expansion" or "dense", not "fast"'),
  list("rounded NA", function(e) diffusion_kernel(e$network, rounded = NA), "rounded must be TRUE or FALSE, not NA"),
  list("threads 0", function(e) diffusion_kernel(e$network, threads = 0), "threads must be a whole number of 1 or more, not 0"),
  list("a fraction of threads", function(e) diffusion_kernel(e$network, threads = 2.5),
       "threads must be a whole number of 1 or more, not 2.5"),
  list("q_max above 1", function(e) gene_set_enrichment(e$reference, list(S = "FAM38"), q_max = 2),
       "q_max must be one number above 0 and at most 1, not 2"),
  list("a fraction of a scan level", function(e) neighborhood_scan(e$network, e$kernel, e$scores, e$weights, level = 1.5),
       "level must be 1, 2, 3 or 4, not 1.5"),
  list("a table as the network", function(e) importance(e$listed, e$weights), "network must be a tavenor_network"),
  list("scan level 5", function(e) neighborhood_scan(e$network, e$kernel, e$scores, e$weights, level = 5),
       "level must be 1, 2, 3 or 4, not 5"),
  list("a fraction of permutations", function(e) significance(e$network, e$kernel, e$weights, e$weights,
                                                               permutations = 2.5),
       "permutations must be a whole number of 0 or more, not 2.5"),
  list("permutations past 2^53", function(e) significance(e$network, e$kernel, e$weights, e$weights,
                                                           permutations = 2^64),
       "permutations must be at most 2^53 (9007199254740992), not 1.844674e+19"),
  list("a negative seed", function(e) significance(e$network, e$kernel, e$weights, e$weights, seed = -1),
       "seed must be a whole number of 0 or more, not -1"),
  # -n auto's choice needs the scan and the permutations, as the program's -n auto does.
  list("neighborhood auto without a scan", function(e) significance(e$network, e$kernel, e$weights, e$weights,
                                                                     neighborhood = "auto", permutations = 5),
       'neighborhood = "auto" needs scan_level'),
  list("neighborhood auto without permutations", function(e) significance(e$network, e$kernel, e$weights,
                                                                           e$weights, neighborhood = "auto",
                                                                           scan_level = 1, permutations = 0),
       'neighborhood = "auto" needs permutations'),
  list("another word as the neighborhood", function(e) significance(e$network, e$kernel, e$weights, e$weights,
                                                                     neighborhood = "best", scan_level = 1),
       'neighborhood must be a number or "auto"'),
  list("sizes without auto", function(e) significance(e$network, e$kernel, e$weights, e$weights, sizes = c(15, 30),
                                                       scan_level = 1, permutations = 5),
       'sizes needs neighborhood = "auto"'),
  list("sizes given twice", function(e) significance(e$network, e$kernel, e$weights, e$weights,
                                                      neighborhood = "auto", sizes = c(15, 15), scan_level = 1,
                                                      permutations = 5),
       "sizes must be whole numbers of 1 or more, at least one and no two equal"),
  list("a size of 0 among sizes", function(e) significance(e$network, e$kernel, e$weights, e$weights,
                                                            neighborhood = "auto", sizes = c(0, 30), scan_level = 1,
                                                            permutations = 5),
       paste("sizes must be whole numbers of 1 or more, at least one and no two equal, not 0, 30",
             "(the program refuses --sizes the same way)")),
  list("the importance file of another network", function(e) {
    writeLines(c("Gene\tdensity_score", "TP53\t0.1", "MDM2\t0.2"), other_importance)
    read_importance_file(other_importance, e$network)
  }, paste0(other_importance, ": names none of the 320 network genes: the importance file of another network?")),
  list("an edge table of four columns", function(e) {
    as_tavenor_network(data.frame(GeneA = "A", GeneB = "B", source_id = 7L, Score = 0.5), threads = 1)
  }, 'edges: 2 columns besides the two genes (source_id, Score): name the one that holds the weights, weight = "..."'),
  list("an edge table's weight column not there", function(e) {
    as_tavenor_network(data.frame(GeneA = "A", GeneB = "B", Score = 0.5), weight = "score", threads = 1)
  }, 'edges: no column "score" besides the two genes; the columns are Score'),
  list("an edge table's weights as text", function(e) {
    as_tavenor_network(data.frame(GeneA = "A", GeneB = "B", id = "x", Score = 0.5), weight = "id", threads = 1)
  }, 'edges: the column "id" holds the weights, which must be numbers'),
  list("gene sets as a bare vector", function(e) gene_set_enrichment(e$reference, c("FAM38", "COL58A")),
       "gene_sets: the path of a GMT file"),
  list("a gene set with a comma in a gene name", function(e) gene_set_enrichment(e$reference, list(S = "A,B")),
       "Line 1 of the gene set file the gene sets given names the gene A,B, with a comma"),
  list("gene set sizes the wrong way round", function(e) gene_set_enrichment(e$reference, list(S = "FAM38"),
                                                                              min_size = 9, max_size = 3),
       "min_size must be 1 or more and at most max_size")
)

for (case in cases) {
  test_that(paste("misuse:", case[[1]]), {
    e <- example()
    if (identical(case[[3]], "same")) {
      expect_identical(case[[2]](e)$membership, e$reference$membership)
    } else {
      error <- expect_error(suppressWarnings(case[[2]](e)), class = "tavenor_error")
      expect_true(startsWith(conditionMessage(error), case[[3]]), label = conditionMessage(error))
      # A message names the problem briefly; it never prints the data.
      expect_lt(nchar(conditionMessage(error)), 700)
      expect_false(grepl("bad error message", conditionMessage(error), fixed = TRUE))
    }
  })
}

test_that("weights are taken as absolute values, as the gene list reader takes them", {
  e <- example()
  expect_identical(importance(e$network, c(FAM38 = -2, COL58A = 1.5), threads = 2),
                   importance(e$network, c(FAM38 = 2, COL58A = -1.5), threads = 2))
})

test_that("genes outside the network are counted with the program's words and named", {
  e <- example()
  given <- c(e$listed$Gene[1:10], "fam38", "NOT_A_GENE")
  folder <- withr::local_tempdir("tavenor-test-")
  list_file <- write_tsv(data.frame(Gene = given), file.path(folder, "list.tsv"))
  said <- in_folder(folder, run_program(folder, "--network", example_file("network.tsv"), "--gene_list", list_file,
                                        "-G", "-D", "-j", "job"))
  counts <- paste(grep("seed genes", said, value = TRUE), collapse = " ")
  warning <- expect_warning(cluster(e$network, e$kernel, e$scores, given, threads = 2), class = "tavenor_warning")
  expect_true(startsWith(conditionMessage(warning), counts), label = conditionMessage(warning))
  for (gene in readLines(file.path(folder, "job_seed_genes_not_in_network.txt"))) {
    expect_match(conditionMessage(warning), gene, fixed = TRUE)
  }
})

test_that("what stops the program stops the package with its words", {
  e <- example()
  folder <- withr::local_tempdir("tavenor-test-")
  stops <- list(list(given = data.frame(Gene = c("fam38", "col58a")), call = function(x) importance(e$network, x$Gene)),
                list(given = data.frame(Gene = c("FAM38", "COL58A"), FC = c(0, 0)), call = function(x) importance(e$network, x)),
                list(given = data.frame(Gene = character()), call = function(x) importance(e$network, x$Gene)))
  for (stop in stops) {
    path <- write_tsv(stop$given, file.path(folder, "list.tsv"))
    errors <- file.path(folder, "stderr.txt")
    status <- system2(program(), c("--network", example_file("network.tsv"), "--gene_list", path, "-D", "-G",
                                   "-j", file.path(folder, "job")), stdout = FALSE, stderr = errors)
    expect_identical(status, 255L)
    said <- readLines(errors)
    error <- expect_error(stop$call(stop$given), class = "tavenor_error")
    expect_true(grepl(said[1], conditionMessage(error), fixed = TRUE), label = paste(said[1], conditionMessage(error)))
  }
})

test_that("a result file's path given as a factor is read by its label", {
  folder <- withr::local_tempdir("tavenor-test-")
  path <- file.path(folder, "x_seed_genes_not_in_network.txt")
  writeLines(c("A", "B"), path)
  expect_identical(read_seed_genes(factor(path)), c("A", "B"))
})

test_that("the program's errors reading a file are tavenor_error conditions with its message", {
  folder <- withr::local_tempdir("tavenor-test-")
  cases <- list(
    list(function() read_network(file.path(folder, "none.tsv")),
         "Did not open up the file containing PPI network, please check again!"),
    list(function() read_gene_list(file.path(folder, "none.tsv")), "Did not open up the gene list file!"),
    list(function() {
      writeLines("a\tb\tc\td", file.path(folder, "wide.tsv"))
      read_network(file.path(folder, "wide.tsv"))
    }, "Wrong format of network file!"),
    list(function() {
      writeLines("1\t2\t", file.path(folder, "kernel.txt"))
      read_kernel_file(file.path(folder, "kernel.txt"), read_network(example_file("network.tsv"), threads = 1))
    }, "Wrong with the diffusion kernel matrix file!"),
    # The result files' reader names the file, the line and the fault.
    list(function() read_significance(file.path(folder, "none.txt")), paste0(folder, "/none.txt: no such file")),
    list(function() {
      writeLines(c("GeneA\tGeneB\tModule_num", "A\tB\t1"), file.path(folder, "edges.txt"))
      read_neighborhood(file.path(folder, "edges.txt"))
    }, paste0(folder, "/edges.txt: this is a module edge file (JOB_modules_S_N.txt), expected a neighborhood file ",
              "(JOB_neighborhood.txt)")),
    list(function() {
      writeLines(c("GeneA\tGeneB\tModule_num", "A\tB\tone"), file.path(folder, "x_modules_0_0.1.txt"))
      writeLines(c("The parameters used", "Modules:"), file.path(folder, "x_clusters_0_0.1.txt"))
      writeLines("Gene\tModule\tseed_gene", file.path(folder, "x_genes_0_0.1.txt"))
      read_modules("x", folder = folder)
    }, paste0(folder, "/x_modules_0_0.1.txt: line 2: Module_num 'one' is not a whole number")),
    list(function() {
      writeBin(c(charToRaw("\x93NUMPY"), as.raw(c(1, 0, 118, 0))), file.path(folder, "k.npy"))
      read_neighborhood(file.path(folder, "k.npy"))
    }, paste0(folder, "/k.npy: this is not a text file (it holds a NUL byte), expected a neighborhood file ",
              "(JOB_neighborhood.txt)")),
    # A byte that is not UTF-8 is shown as Python shows it: R cannot hold the message otherwise.
    list(function() {
      writeBin(charToRaw("G\xe9ne\n"), file.path(folder, "latin.txt"))
      read_neighborhood(file.path(folder, "latin.txt"))
    }, paste0(folder, "/latin.txt: line 1: wrong header 'G\\xe9ne', expected a neighborhood file ",
              "(JOB_neighborhood.txt) with the header 'similarity threshold\\tclustered genes\\tclustered seed ",
              "gene numbers\\tlargest module size\\tseed genes in largest\\tsecond largest module size\\tseed gene ",
              "in 2nd largest'")),
    list(function() read_kernel_file(data.frame(a = 1:2), read_network(example_file("network.tsv"), threads = 1)),
         "path must be one file name, not data.frame"),
    list(function() read_importance_file(NA, read_network(example_file("network.tsv"), threads = 1)),
         "path must be one file name, not logical NA"),
    list(function() read_seed_genes(c("a", "b")), "path must be one file name, not character of length 2"),
    list(function() read_network(c("a", "b")), "path must be one file name, not character of length 2"),
    list(function() read_gene_list(NA), "path must be one file name, not logical NA"),
    list(function() read_gene_list(example_file("gene_list.tsv"), format = "csv"),
         "Invalid value of format: csv (accepted: tavenor, headerless or table)"),
    list(function() read_gene_list(example_file("gene_list.tsv"), format = "table", columns = "Gene", seeds_where = "FC=1"),
         "Invalid value of seeds_where: FC=1 (accepted: COLUMN<VALUE, COLUMN<=VALUE, COLUMN>VALUE or COLUMN>=VALUE)"),
    list(function() read_gene_list(example_file("gene_list.tsv"), format = 2), "format must be one format name, not numeric 2"),
    list(function() read_gene_sets(7), "path must be one file name, not numeric 7"),
    list(function() read_significance(NA), "path must be one file name, not logical NA"),
    list(function() read_significance(3), "path must be one file name, not numeric 3"),
    list(function() read_modules(c("x", "y"), folder = folder), "job must be one job name, not character of length 2"),
    list(function() read_modules("x", size = NA, folder = folder), "size must be one number of 0 or more, not NA"),
    list(function() read_modules("x", neighborhood = 1.5, folder = folder),
         "neighborhood must be one number above 0 and below 1, not 1.5")
  )
  for (case in cases) {
    error <- expect_error(case[[1]](), class = "tavenor_error")
    expect_identical(conditionMessage(error), case[[2]])
  }
})

# (case, graph, arguments, expected: a tavenor_error's message start, or the genes)
graph_cases <- list(
  list("directed", function() igraph::graph_from_literal(A - +B, B - +C), list(), "a directed graph"),
  list("repeated edges", function() igraph::graph_from_edgelist(rbind(c("A", "B"), c("B", "A")), directed = FALSE),
       list(), "a graph with repeated edges"),
  list("attribute of another case", function() {
    igraph::set_edge_attr(igraph::graph_from_literal(A - B, B - C), "score", value = c(2, 3))
  }, list(weight = "Score"), "the edges have no attribute \"Score\"; did you mean \"score\"?"),
  list("NaN weight", function() {
    igraph::set_edge_attr(igraph::graph_from_literal(A - B, B - C), "weight", value = c(NaN, 1))
  }, list(), "edges: 1 edge has a weight that is NA, NaN or infinite: A-B (NaN)"),
  list("vertex numbers as names", function() igraph::make_graph(c(1, 2, 2, 3), directed = FALSE), list(),
       c("1", "2", "3")),
  list("unweighted without a weight attribute", function() {
    igraph::set_edge_attr(igraph::graph_from_literal(B - A), "kind", value = "x")
  }, list(), c("A", "B"))
)

for (case in graph_cases) {
  test_that(paste("graph misuse:", case[[1]]), {
    skip_if_not_installed("igraph")
    graph <- case[[2]]()
    call <- function() do.call(as_tavenor_network, c(list(graph), case[[3]], threads = 1))
    if (is.character(case[[4]]) && length(case[[4]]) == 1) {
      error <- expect_error(call(), class = "tavenor_error")
      expect_true(startsWith(conditionMessage(error), case[[4]]), label = conditionMessage(error))
    } else {
      expect_identical(call()$genes, case[[4]])
    }
  })
}

test_that("an igraph graph, a data frame and a dgCMatrix give the network of the same pairs", {
  skip_if_not_installed("igraph")
  skip_if_not_installed("Matrix")
  pairs <- data.frame(a = c("TP53", "MDM2", "TP53", "MDM2"), b = c("MDM2", "CDKN1A", "CDKN1A", "TP53"),
                      w = c(0.9, -0.4, 0.25, 3))
  # A pair named twice keeps its first weight (said, as the two differ), and the absolute value is used.
  tavenor:::forget_warnings()
  expect_warning(from_table <- as_tavenor_network(pairs, weight = "w", threads = 1),
                 paste0("edges: 1 pair is given more than once with different weights; the first is kept, as the ",
                        "network file's reader keeps it (e.g. MDM2-TP53: 0.9, 3)"), fixed = TRUE,
                 class = "tavenor_warning")
  expect_identical(network_edges(from_table),
                   data.frame(gene_a = c("CDKN1A", "CDKN1A", "MDM2"), gene_b = c("MDM2", "TP53", "TP53"),
                              weight = c(0.4, 0.25, 0.9)))
  # Weights reach the reader exactly, not rounded to the files' six digits.
  expect_identical(network_edges(as_tavenor_network(data.frame(a = "A", b = "B", w = 1 / 3), weight = "w",
                                                    threads = 1))$weight,
                   1 / 3)
  graph <- igraph::graph_from_data_frame(pairs[1:3, ], directed = FALSE)
  expect_identical(network_edges(as_tavenor_network(graph, weight = "w", threads = 1)), network_edges(from_table))
  genes <- sort(unique(c(pairs$a, pairs$b)))
  matrix <- Matrix::sparseMatrix(i = match(pairs$a[1:3], genes), j = match(pairs$b[1:3], genes),
                                 x = abs(pairs$w[1:3]), dims = c(3, 3), dimnames = list(genes, genes),
                                 symmetric = TRUE)
  expect_identical(network_edges(as_tavenor_network(methods::as(matrix, "generalMatrix"), threads = 1)),
                   network_edges(from_table))
  asymmetric <- Matrix::sparseMatrix(i = 1, j = 2, x = 1, dims = c(2, 2), dimnames = list(c("A", "B"), c("A", "B")))
  expect_error(as_tavenor_network(asymmetric), "an asymmetric matrix", class = "tavenor_error")
  expect_error(as_tavenor_network(unname(asymmetric)), "needs the genes as its row and column names",
               class = "tavenor_error")
  expect_error(as_tavenor_network(transform(pairs, w = NA_real_), weight = "w"), "edges: 4 edges have a weight that is NA",
               class = "tavenor_error")
  graph <- igraph::add_vertices(igraph::graph_from_literal(A - B), 1, name = "D")
  expect_warning(network <- as_tavenor_network(graph, threads = 1),
                 "1 node has no edge to another node and is not in the network: D", class = "tavenor_warning")
  expect_identical(network$genes, c("A", "B"))
})

# (case, call, expected: the start of the one tavenor_warning it gives) for input that is taken
# but whose meaning depends on something the caller may not have meant.
warning_cases <- list(
  list("a gene given twice with different weights", function(e) {
    importance(e$network, c(FAM38 = 2, COL58A = 1, FAM38 = 3, COL58A = 1), threads = 2)
  }, "weights: 1 gene is given more than once with different weights; the first is kept, as the gene list reader keeps a gene's first line (e.g. FAM38: 2, 3)"),
  list("a pair given twice with different weights", function(e) {
    as_tavenor_network(data.frame(a = c("A", "B", "C", "B"), b = c("B", "C", "A", "A"), weight = c(1, 2, 3, 4)),
                       threads = 1)
  }, "edges: 1 pair is given more than once with different weights; the first is kept, as the network file's reader keeps it (e.g. A-B: 1, 4)"),
  list("a third column not named as the weights", function(e) {
    as_tavenor_network(data.frame(a = c("A", "B"), b = c("B", "C"), Score = c(1, 2)), threads = 1)
  }, 'edges: the third column "Score" is taken as the weights; say so with weight = "Score"'),
  list("a graph whose weights are under another name", function(e) {
    skip_if_not_installed("igraph")
    as_tavenor_network(igraph::set_edge_attr(igraph::graph_from_literal(A - B, B - C), "Score", value = c(2, 3)),
                       threads = 1)
  }, 'the edges\' one numeric attribute "Score" is not taken as their weights (only "weight" is): every pair weighs 1; give weight = "Score"'),
  list("an importance file naming some of the genes", function(e) {
    path <- file.path(tempdir(), "some_gene_importance_0.5.txt")
    writeLines(c("Gene\tdensity_score", paste0(e$network$genes[-1], "\t1")), path)
    read_importance_file(path, e$network)
  }, "no score for 1 of the 320 network genes (NA)")
)

for (case in warning_cases) {
  test_that(paste("taken with a warning:", case[[1]]), {
    e <- example()
    tavenor:::forget_warnings()
    said <- character()
    withCallingHandlers(case[[2]](e), tavenor_warning = function(w) {
      said <<- c(said, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_length(said, 1)
    expect_true(grepl(case[[3]], said[1], fixed = TRUE), label = said[1])
    # Once per process for the same thing.
    again <- character()
    withCallingHandlers(case[[2]](e), tavenor_warning = function(w) {
      again <<- c(again, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_length(again, 0)
  })
}

test_that("the genes a list lacks are said once for an analysis, not at every step", {
  e <- example()
  tavenor:::forget_warnings()
  said <- character()
  withCallingHandlers({
    scores <- importance(e$network, e$weights, threads = 2)
    cluster(e$network, e$kernel, scores, e$weights, size = 30, threads = 2)
    neighborhood_scan(e$network, e$kernel, scores, e$weights, level = 1, threads = 2)
  }, tavenor_warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_length(said, 1)
  expect_match(said, "5 genes are not in the network", fixed = TRUE)
  # Weights named without a weight column: no warning when the call says what it means.
  expect_silent(as_tavenor_network(data.frame(a = c("A", "B"), b = c("B", "C"), Score = c(1, 2)), weight = NULL,
                                   threads = 1))
})

test_that("a kernel re-ordered by its names keeps its beta, and clustered scores their restart", {
  e <- example()
  folder <- withr::local_tempdir("tavenor-test-")
  kernel <- e$kernel[e$order, e$order]
  attr(kernel, "beta") <- 0.01
  modules <- modules_of(e, kernel = kernel)
  expect_identical(modules$beta, 0.01)
  expect_identical(modules$restart, 0.5)
  expect_length(write_modules(modules, "x", folder), 3)
  # Values that do not carry them: asked for, in words.
  error <- expect_error(write_importance_file(e$network, e$scores[e$network$genes], "x", folder),
                        class = "tavenor_error")
  expect_match(conditionMessage(error), "the importance file is named for the restart its values were made with",
               fixed = TRUE)
})

test_that("IDs held as integers after a row filter are read as the IDs they hold", {
  network <- as_tavenor_network(data.frame(a = c(7157L, 4193L, 1026L), b = c(4193L, 1026L, 2998L)), threads = 1)
  table <- data.frame(Gene = c(7157L, 4193L, 1026L, 2998L), padj = c(0.5, 0.01, 0.05, 0.02))
  ids <- table[table$padj < 0.1, "Gene"][-1]
  scores <- importance(network, ids, threads = 1)
  expect_identical(scores, importance(network, c("1026", "2998"), threads = 1))
})

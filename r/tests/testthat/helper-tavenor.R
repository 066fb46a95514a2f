# Fixtures: the example files shipped with the package, a generated network of about 2,000
# genes, and the program itself (TAVENOR_BINARY, which `make test` sets; the tests that
# compare with it are skipped without it).

example_file <- function(name) system.file("extdata", name, package = "tavenor")

program <- function() {
  binary <- Sys.getenv("TAVENOR_BINARY")
  if (!nzchar(binary) || !file.exists(binary)) skip("TAVENOR_BINARY does not name the built program")
  binary
}

# Runs the program in folder with args; fails the test on a non-zero status.
run_program <- function(folder, ...) {
  output <- suppressWarnings(system2(program(), c(...), stdout = TRUE, stderr = TRUE,
                                     env = "OMP_NUM_THREADS=2"))
  status <- attr(output, "status")
  if (!is.null(status) && status != 0) stop("the program ended with ", status, ":\n", paste(output, collapse = "\n"))
  output
}

in_folder <- function(folder, code) {
  old <- setwd(folder)
  on.exit(setwd(old))
  force(code)
}

# A seeded network with power-law degrees (each end drawn with weight 1/sqrt(rank)), pairs in
# both orders and self-pairs as real files have them, and a signed gene list with a few genes
# the network lacks.
generated_inputs <- function(genes = 2000, edges = 10000, seed = 7) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv()) else NULL
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(seed)
  names <- sprintf("G%05d", sample.int(99999, genes))
  a <- sample.int(genes, edges, replace = TRUE, prob = seq_len(genes)^-0.5)
  b <- sample.int(genes, edges, replace = TRUE)
  pairs <- data.frame(GeneA = names[a], GeneB = names[b], Score = round(stats::runif(edges, 0.05, 1), 4))
  listed <- sample(unique(c(names[a], names[b])), 120)
  list(pairs = pairs,
       list = data.frame(Gene = c(listed, "NOT_A_GENE1", "NOT_A_GENE2"),
                         FC = round(stats::rnorm(122, sd = 2), 3)))
}

write_tsv <- function(frame, path) {
  utils::write.table(frame, path, sep = "\t", quote = FALSE, row.names = FALSE)
  path
}

quietly <- function(code) suppressWarnings(code, classes = "tavenor_warning")


# The program's steps on objects in memory: kernel, importance, clustering.

check_network <- function(network) {
  if (!inherits(network, "tavenor_network")) {
    stop_tavenor("network must be a tavenor_network (read_network() or as_tavenor_network()), not ",
                 class(network)[1], call = sys.call(-1))
  }
  network
}

#' The diffusion kernel of a network
#'
#' Computes exp(-beta L), L the network's weighted Laplacian, as the program's `-D` step does.
#'
#' @param network A `tavenor_network`.
#' @param beta The kernel coefficient (`-d`), above 0.
#' @param method `"auto"` takes the faster of the two ways the program has (a Chebyshev
#'   expansion on the edges, or a dense eigendecomposition); `"expansion"` and `"dense"` force
#'   one. They agree to rounding.
#' @param threads Threads for the step. The expansion's kernel does not depend on them.
#' @return A numeric n x n matrix with the genes as dimnames, in gene order, and the attribute
#'   `beta`. Its values are the buffer the core computed (no copy is made; 8 n^2 bytes, 3.2 GB
#'   at 20,000 genes); passing it to [cluster()] passes that buffer again.
#' @section Errors: A `tavenor_error` with the program's message when the kernel cannot be
#'   computed or does not fit in memory. An interrupt (Ctrl-C) stops the expansion within
#'   about a second; the eigensolver, once started, runs to its end.
#' @examples
#' network <- read_network(system.file("extdata", "network.tsv", package = "tavenor"))
#' kernel <- diffusion_kernel(network, beta = 0.01, threads = 1)
#' kernel[1:3, 1:3]
#' @export
diffusion_kernel <- function(network, beta = 0.01, method = c("auto", "expansion", "dense"),
                             threads = default_threads()) {
  check_network(network)
  beta <- check_number(beta, "beta", 0, Inf)
  method <- match.arg(method)
  threads <- check_threads(threads)
  core(core_diffusion_kernel(network$handle, beta, method, threads))
}

#' Gene importance by random walk with restart
#'
#' Scores every network gene by a random walk with restart from the weighted genes, as the
#' program's `-G` step does.
#'
#' @param network A `tavenor_network`.
#' @param weights The initial weight of each gene: a numeric vector named by gene (what
#'   [read_gene_list()] returns), a two-column data frame (names, then weights), or a
#'   character vector or factor of names (each weighs 1). The absolute value is used, as the
#'   gene list reader takes it; network genes not given weigh 0; repeated genes keep their
#'   first weight.
#' @param restart The restart probability (`-r`), above 0 and at most 1.
#' @param threads Threads for the step.
#' @return A numeric vector named by gene, in gene order, with the attribute `restart`.
#' @section Errors and warnings: Genes the network lacks are left out with a `tavenor_warning`
#'   giving the program's counts and naming them; when none is left, a `tavenor_error` with
#'   the program's "There are no seed genes" message. `NA`, `NaN` and infinite weights, names
#'   that are missing or not whole numbers, and weights that are all 0 (the program's
#'   "Cannot calculate the gene importance" message) are refused with a `tavenor_error`.
#' @examples
#' network <- read_network(system.file("extdata", "network.tsv", package = "tavenor"))
#' scores <- importance(network, c(FAM38 = 2, COL58A = -1.5), threads = 1)
#' head(sort(scores, decreasing = TRUE))
#' @export
importance <- function(network, weights, restart = 0.5, threads = default_threads()) {
  check_network(network)
  restart <- check_number(restart, "restart", 0, 1, high_open = FALSE)
  threads <- check_threads(threads)
  initial <- weights_in_gene_order(network, weights)
  scores <- core(core_importance(network$handle, initial, restart, threads))
  structure(stats::setNames(scores, network$genes), restart = restart)
}

check_kernel <- function(network, kernel) {
  n <- length(network$genes)
  if (core_is_own_kernel(kernel)) {
    if (!identical(dim(kernel), c(n, n))) stop_tavenor(kernel_shape(n), call = sys.call(-1))
    return(kernel)
  }
  if (is.data.frame(kernel)) {
    stop_tavenor("the kernel is a data frame: give a numeric matrix with rows and columns in network$genes ",
                 "order, e.g. as.matrix(frame[network$genes, network$genes])", call = sys.call(-1))
  }
  if (methods::is(kernel, "Matrix")) {
    stop_tavenor("the kernel is a sparse or Matrix object: the clustering needs the whole n x n kernel ",
                 "(as.matrix(kernel), or diffusion_kernel())", call = sys.call(-1))
  }
  if (!is.matrix(kernel) || !is.numeric(kernel) || !identical(dim(kernel), c(n, n))) {
    stop_tavenor(kernel_shape(n), if (is.matrix(kernel)) paste0(", not ", paste(dim(kernel), collapse = " x ")),
                 call = sys.call(-1))
  }
  names <- dimnames(kernel)
  for (side in names) {
    if (!is.null(side) && !identical(as.character(side), network$genes)) {
      stop_tavenor("the kernel's dimnames are not the network's genes in gene order; reorder it first, ",
                   "e.g. kernel[network$genes, network$genes]", call = sys.call(-2))
    }
  }
  if (is.integer(kernel)) storage.mode(kernel) <- "double"
  kernel
}

kernel_shape <- function(n) {
  paste0("the kernel must be a ", n, " x ", n, " matrix of numbers, one row and column per network gene")
}

#' Cluster the genes into modules
#'
#' Groups genes into modules by the program's greedy merge over the kernel (its `-C` step);
#' modules of one gene are dropped, as in the program's files.
#'
#' @param network A `tavenor_network`.
#' @param kernel Its diffusion kernel: what [diffusion_kernel()] or [read_kernel_file()]
#'   returns, or any numeric n x n matrix in gene order (read where it lies, not copied).
#' @param importance The score of every network gene: what [importance()] returns (a numeric
#'   vector named by gene), or an unnamed one in gene order.
#' @param seeds The seed genes: a character vector or factor of names (a factor is taken by
#'   its labels), a numeric vector named by gene (its names), or what [read_gene_list()]
#'   returns (its seeds). Seeds the network lacks are left out with a `tavenor_warning`.
#' @param neighborhood The neighborhood (`-n`), above 0 and below 1.
#' @param size The clustering stops when the largest module reaches this size (`-s`); 0 or
#'   more.
#' @param threads Threads for the step.
#' @return A `tavenor_clustering`: `modules`, a data frame of one row per module (`module`,
#'   `genes`, `seed_genes`, `seed_gene_fraction` and `members`, a list of names);
#'   `membership`, an integer vector of the module of every clustered gene, named by gene;
#'   `edges`, a data frame of the network edges within modules (`gene_a`, `gene_b`,
#'   `module`); and `seeds`, the seeds in the network. [write_modules()] writes the
#'   program's three files.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' kernel <- diffusion_kernel(network, threads = 1)
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' modules <- suppressWarnings(cluster(network, kernel, scores, weights, size = 30, threads = 1))
#' head(modules$modules[order(-modules$modules$genes), c("module", "genes", "seed_genes")])
#' @export
cluster <- function(network, kernel, importance, seeds, neighborhood = 0.1, size = 0,
                    threads = default_threads()) {
  check_network(network)
  neighborhood <- check_number(neighborhood, "neighborhood", 0, 1)
  size <- check_number(size, "size", 0, Inf, low_open = FALSE)
  threads <- check_threads(threads)
  kernel <- check_kernel(network, kernel)
  scores <- scores_in_gene_order(network, importance)
  seeds <- seed_names(network, seeds)
  made <- core(core_cluster(network$handle, kernel, scores, neighborhood, size, threads))
  membership <- stats::setNames(as.integer(made$modules), made$genes)
  members <- split(names(membership), membership)
  numbers <- as.integer(names(members))
  seed_counts <- vapply(members, function(genes) sum(genes %in% seeds), integer(1), USE.NAMES = FALSE)
  sizes <- lengths(members, use.names = FALSE)
  modules <- data.frame(module = numbers, genes = sizes, seed_genes = seed_counts,
                        seed_gene_fraction = seed_counts / pmax(sizes, 1))
  modules$members <- unname(members)
  edges <- core_module_edges(network$handle, made$handle)
  structure(list(modules = modules, membership = membership,
                 edges = data.frame(gene_a = network$genes[edges$from], gene_b = network$genes[edges$to],
                                    module = edges$module),
                 seeds = seeds, size = size, neighborhood = neighborhood,
                 restart = attr(importance, "restart"), beta = attr(kernel, "beta"),
                 network = network, handle = made$handle),
            class = "tavenor_clustering")
}

#' @export
print.tavenor_clustering <- function(x, ...) {
  cat("<tavenor clustering: ", nrow(x$modules), " modules of ", length(x$membership), " genes at neighborhood ",
      format(x$neighborhood), ", size ", format(x$size), ">\n", sep = "")
  invisible(x)
}

#' Write the three module files of a clustering
#'
#' Writes `JOB_modules_S_N.txt`, `JOB_clusters_S_N.txt` and `JOB_genes_S_N.txt` byte for byte
#' as the program's `-C` step writes them, under the program's lock of the job.
#'
#' @param x A `tavenor_clustering`.
#' @param job The job name that begins the file names.
#' @param folder Where the files go.
#' @param restart,beta The restart probability and kernel coefficient the module list file
#'   names; by default those the importance and the kernel were computed with.
#' @return The three paths, invisibly.
#' @section Errors: A `tavenor_error` with the program's message when a file cannot be
#'   written whole (it is then removed), or when the restart or beta is not known.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' modules <- suppressWarnings(cluster(network, diffusion_kernel(network, threads = 1), scores, weights,
#'                                     size = 30, threads = 1))
#' write_modules(modules, "example", tempdir())
#' @export
write_modules <- function(x, job, folder = ".", restart = NULL, beta = NULL) {
  if (!inherits(x, "tavenor_clustering")) stop_tavenor("x must be what cluster() returns, not ", class(x)[1])
  restart <- if (is.null(restart)) x$restart else restart
  beta <- if (is.null(beta)) x$beta else beta
  for (name in c("restart", "beta")) {
    value <- get(name)
    if (is.null(value) || length(value) != 1 || !is.numeric(value) || is.na(value)) {
      stop_tavenor("the module list file names the ", name, " the run used: give ", name, " =")
    }
  }
  prefix <- file.path(path.expand(as.character(folder)), as.character(job))
  invisible(core(core_write_module_files(prefix, x$network$handle, x$handle, x$seeds, x$size, x$neighborhood,
                                         restart, beta)))
}

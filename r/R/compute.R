# The program's steps on objects in memory: kernel, importance, clustering.

check_network <- function(network, call = sys.call(-1)) {
  if (!inherits(network, "tavenor_network")) {
    stop_tavenor("network must be a tavenor_network (read_network() or as_tavenor_network()), not ",
                 described(network), call = call)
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
#' @param rounded `TRUE`: each value as the kernel file holds it (six significant digits, read
#'   back as the program reads it), which is the kernel a `-P` run's scan and clustering see;
#'   rounded in place, without writing or reading a file.
#' @return A numeric n x n matrix with the genes as dimnames, in gene order, and the attributes
#'   `beta` and `rounded`. Its values are the buffer the core computed (no copy is made; 8 n^2
#'   bytes, 3.2 GB at 20,000 genes); passing it to [cluster()] passes that buffer again.
#' @section Errors: A `tavenor_error` with the program's message when the kernel cannot be
#'   computed or does not fit in memory. An interrupt (Ctrl-C) stops the expansion within
#'   about a second; the eigensolver, once started, runs to its end.
#' @examples
#' network <- read_network(system.file("extdata", "network.tsv", package = "tavenor"))
#' kernel <- diffusion_kernel(network, beta = 0.01, threads = 1)
#' kernel[1:3, 1:3]
#' @export
diffusion_kernel <- function(network, beta = 0.01, method = c("auto", "expansion", "dense"),
                             threads = default_threads(), rounded = FALSE) {
  check_network(network)
  beta <- check_number(beta, "beta", 0, Inf)
  if (!is.character(method) || anyNA(method) || !all(method %in% c("auto", "expansion", "dense"))) {
    stop_tavenor('method must be "auto", "expansion" or "dense", not ', described(method))
  }
  method <- method[1]
  threads <- check_threads(threads)
  rounded <- check_flag(rounded, "rounded")
  core(core_diffusion_kernel(network$handle, beta, method, threads, rounded))
}

check_flag <- function(value, name, call = sys.call(-1)) {
  if (!is.logical(value) || length(value) != 1 || is.na(value)) {
    stop_tavenor(name, " must be TRUE or FALSE, not ", described(value), call = call)
  }
  value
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
#'   first weight (a gene given again with another weight is warned of, once). Numbers without
#'   names are weights only with `genes`.
#' @param restart The restart probability (`-r`), above 0 and at most 1.
#' @param threads Threads for the step.
#' @param genes For `weights` given as numbers without names: the genes they belong to, in
#'   their order.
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
importance <- function(network, weights, restart = 0.5, threads = default_threads(), genes = NULL) {
  check_network(network)
  restart <- check_number(restart, "restart", 0, 1, high_open = FALSE)
  threads <- check_threads(threads)
  initial <- weights_in_gene_order(network, weights, genes = genes)
  scores <- core(core_importance(network$handle, initial, restart, threads))
  structure(stats::setNames(scores, network$genes), restart = restart)
}

# The kernel in gene order, read by the names of its rows and columns: the core's own matrix
# as it is; another in another order re-ordered (a copy); one without names taken only with
# genes = the order of its rows; any other mismatch refused, naming the first.
check_kernel <- function(network, kernel, genes = NULL, call = sys.call(-1)) {
  n <- length(network$genes)
  if (is.data.frame(kernel)) {
    stop_tavenor("the kernel is a data frame: give a numeric matrix with the genes as dimnames, ",
                 "e.g. as.matrix(frame[network$genes, network$genes])", call = call)
  }
  if (methods::is(kernel, "Matrix")) {
    stop_tavenor("the kernel is a sparse or Matrix object: the clustering needs the whole n x n kernel ",
                 "(as.matrix(kernel), or diffusion_kernel())", call = call)
  }
  own <- core_is_own_kernel(kernel)
  if (!own && (!is.matrix(kernel) || !is.numeric(kernel) || !identical(dim(kernel), c(n, n)))) {
    stop_tavenor(kernel_shape(n), if (is.matrix(kernel)) paste0(", not ", paste(dim(kernel), collapse = " x ")),
                 call = call)
  }
  if (own && !identical(dim(kernel), c(n, n))) stop_tavenor(kernel_shape(n), call = call)
  rows <- rownames(kernel)
  columns <- colnames(kernel)
  if (is.null(rows) && is.null(columns)) {
    if (is.null(genes)) {
      stop_tavenor("the kernel has no gene names (dimnames), so nothing tells the order of its rows: give them, ",
                   "e.g. dimnames(kernel) <- list(genes, genes), or genes = the genes of its rows in order ",
                   "(network$genes when it is in gene order)", call = call)
    }
    rows <- columns <- check_genes_argument(network, genes, n, "the kernel's rows")
  } else {
    if (!is.null(genes)) stop_tavenor("the kernel names its genes already (dimnames); genes = is for a kernel without",
                                      call = call)
    if (is.null(rows) || is.null(columns)) {
      named <- if (is.null(rows)) "columns but not its rows" else "rows but not its columns"
      stop_tavenor("the kernel names its ", named, ": give both, e.g. dimnames(kernel) <- list(genes, genes)",
                   call = call)
    }
    differ <- which(rows != columns)
    if (length(differ)) {
      stop_tavenor("the kernel's rows and columns name other genes: row ", differ[1], " is \"", rows[differ[1]],
                   "\", column ", differ[1], " is \"", columns[differ[1]], "\"", call = call)
    }
    if (!own || !identical(rows, network$genes)) check_same_genes(network, rows, "the kernel's genes")
  }
  if (!identical(as.character(rows), network$genes)) {
    at <- match(network$genes, rows)
    beta <- attr(kernel, "beta")
    kernel <- kernel[at, at, drop = FALSE]
    dimnames(kernel) <- list(network$genes, network$genes)
    attr(kernel, "beta") <- beta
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
#'   returns, or any numeric n x n matrix with the genes as dimnames. Its rows are found by
#'   name: a kernel in another gene order is re-ordered (a copy), one in gene order is read
#'   where it lies. A matrix without dimnames is taken only with `genes`.
#' @param importance The score of every network gene: what [importance()] returns (a numeric
#'   vector named by gene, read by its names), or one without names with `genes`.
#' @param seeds The seed genes: a character vector or factor of names (a factor is taken by
#'   its labels), a numeric vector named by gene (its names), or what [read_gene_list()]
#'   returns (its seeds). Seeds the network lacks are left out with a `tavenor_warning`.
#' @param neighborhood The neighborhood (`-n`), above 0 and below 1.
#' @param size The clustering stops when the largest module reaches this size (`-s`); 0 or
#'   more.
#' @param threads Threads for the step.
#' @param genes For a kernel or scores without gene names: the genes of the kernel's rows and
#'   of the scores, in their order (`network$genes` when they are in gene order).
#' @return A `tavenor_clustering`: `modules`, a data frame of one row per module (`module`,
#'   `genes`, `seed_genes`, `seed_gene_fraction` and `members`, a list of names);
#'   `membership`, an integer vector of the module of every clustered gene, named by gene;
#'   `edges`, a data frame of the network edges within modules (`gene_a`, `gene_b`,
#'   `module`); `seeds`, the seeds in the network, and `listed_seeds`, as given;
#'   `importance`, the scores it clustered, in gene order; and the parameters that made it
#'   (`neighborhood`, `size`, and the `restart` and `beta` the scores and kernel carry, `NULL`
#'   when they do not). [write_modules()] writes the program's three files.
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
                    threads = default_threads(), genes = NULL) {
  check_network(network)
  neighborhood <- check_number(neighborhood, "neighborhood", 0, 1)
  size <- check_number(size, "size", 0, Inf, low_open = FALSE)
  threads <- check_threads(threads)
  kernel <- check_kernel(network, kernel, if (is.null(dimnames(kernel))) genes)
  scores <- scores_in_gene_order(network, importance, genes = if (is.null(names(importance))) genes)
  listed <- listed_seeds(seeds)
  seeds <- in_network(network, listed, "seeds")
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
                 seeds = seeds, listed_seeds = listed, importance = stats::setNames(scores, network$genes),
                 size = size, neighborhood = neighborhood,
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

#' Write every file of an analysis, as the program's run writes them
#'
#' Writes the files a run of the program with the same steps writes, byte for byte, under one
#' job: the seed gene, importance and three module files of the clustering; the kernel file
#' when `kernel` is given (once); and the neighborhood, significance and gene-set files of the
#' results given. The folder then holds what the program's report and Cytoscape export read
#' (`tavenor-plot report` and `tavenor-plot cytoscape` with `--job` and `--dir`).
#'
#' @param x A `tavenor_clustering`.
#' @param job The job name that begins the file names.
#' @param folder Where the files go.
#' @param kernel `NULL`, or the kernel to write as the `-D` step's file (as
#'   [write_kernel_file()] takes it).
#' @param scan,significance,enrichment `NULL`, or what [neighborhood_scan()],
#'   [significance()] and [gene_set_enrichment()] return.
#' @param kernel_format `"text"` or `"npy"`, as for [write_kernel_file()].
#' @param threads Threads for the kernel file.
#' @return The paths written, invisibly.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' kernel <- diffusion_kernel(network, threads = 1, rounded = TRUE)
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' modules <- suppressWarnings(cluster(network, kernel, scores, weights, size = 30, threads = 1))
#' basename(write_run_files(modules, "example", tempdir()))
#' @export
write_run_files <- function(x, job, folder = ".", kernel = NULL, scan = NULL, significance = NULL,
                            enrichment = NULL, kernel_format = c("text", "npy"), threads = default_threads()) {
  if (!inherits(x, "tavenor_clustering")) stop_tavenor("x must be what cluster() returns, not ", described(x))
  for (name in c("scan", "significance", "enrichment")) {
    value <- get(name)
    class <- c(scan = "tavenor_scan", significance = "tavenor_significance", enrichment = "tavenor_enrichment")[[name]]
    function_name <- c(scan = "neighborhood_scan", significance = "significance",
                       enrichment = "gene_set_enrichment")[[name]]
    if (!is.null(value) && !inherits(value, class)) {
      stop_tavenor(name, " must be what ", function_name, "() returns, or NULL, not ", described(value))
    }
  }
  network <- x$network
  paths <- c(write_seed_genes(network, x$listed_seeds, job, folder),
             write_importance_file(network, x$importance, job, folder, restart = x$restart))
  if (!is.null(kernel)) {
    paths <- c(paths, write_kernel_file(network, kernel, job, folder, beta = kernel_beta(kernel, x$beta),
                                        format = kernel_format, threads = threads))
  }
  paths <- c(paths, write_modules(x, job, folder))
  for (result in list(scan, significance, enrichment)) {
    if (!is.null(result)) paths <- c(paths, write_result(result, job, folder))
  }
  invisible(paths)
}

kernel_beta <- function(kernel, otherwise) {
  beta <- attr(kernel, "beta")
  if (is.numeric(beta) && length(beta) == 1 && !is.na(beta)) beta else otherwise
}

#' Export a clustering for Cytoscape or Gephi
#'
#' Writes `PREFIX.graphml`, `PREFIX_nodes.tsv` and `PREFIX_edges.tsv` from the results in
#' memory, byte for byte as `tavenor-plot cytoscape` writes them from the run's files. Nodes are
#' the clustered genes (module, seed flag, initial weight with its sign and direction when the
#' list has weights, importance as its file holds it, and
#' the module's top three gene sets with `enrichment`); edges are the network's edges between
#' them, inside a module or between two. GraphML keys carry their types, so viewers read
#' numbers as numbers.
#'
#' @param x A `tavenor_clustering`.
#' @param weights The gene list's weights, as [importance()] takes them (what
#'   [read_gene_list()] returns, whose signs it keeps): each node's initial weight, 0 for a
#'   gene not listed. Weights given with their signs keep them; names alone weigh 1.
#' @param prefix The path the three file names begin with; its folder must exist.
#' @param enrichment `NULL`, or what [gene_set_enrichment()] returns for `x`.
#' @return The three paths, invisibly.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' modules <- suppressWarnings(cluster(network, diffusion_kernel(network, threads = 1), scores, weights,
#'                                     size = 30, threads = 1))
#' basename(export_cytoscape(modules, weights, file.path(tempdir(), "example")))
#' @export
export_cytoscape <- function(x, weights, prefix, enrichment = NULL) {
  if (!inherits(x, "tavenor_clustering")) stop_tavenor("x must be what cluster() returns, not ", described(x))
  prefix <- check_name(prefix, "prefix", sys.call(), "path")
  signed <- attr(weights, "signed_weights")
  listed <- first_of_each(genes_and_weights(weights, "weights"), "weights")
  if (!is.null(signed) && length(signed) == length(listed$names)) listed$weights <- signed
  weighted <- !is.null(listed$weights) && (is.null(attr(weights, "seeds")) || !is.null(signed))
  values <- if (weighted) listed$weights else rep(1, length(listed$names))
  set_modules <- set_names <- NULL
  if (!is.null(enrichment)) {
    if (!inherits(enrichment, "tavenor_enrichment") || is.null(attr(enrichment, "file_text"))) {
      stop_tavenor("enrichment must be what gene_set_enrichment() returns, or NULL, not ", described(enrichment))
    }
    rows <- result_table("gene_sets", text = attr(enrichment, "file_text"))
    set_modules <- as.integer(rows$Module)
    set_names <- rows$gene_set
  }
  invisible(core(core_write_cytoscape(path.expand(prefix), x$network$handle, x$handle, x$seeds, listed$names, values,
                                      weighted, x$importance, set_modules, set_names)))
}

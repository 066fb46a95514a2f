# The program's input files that a later run reads back: the kernel and importance files.

#' Read the program's kernel and importance files
#'
#' `read_kernel_file()` reads a kernel file written by the program's `-D` step (or given to
#' it with `--diffusion_kernel`) with the program's reader; `read_importance_file()` reads an
#' importance file (`-G`, `--gene_importance`). Both files carry six significant digits.
#'
#' A kernel file is text (n lines of n numbers, plain or gzip) or, written with
#' `--kernel_file_format npy`, a NumPy `.npy` file of the same values (little-endian float64,
#' n x n), told apart by its first bytes. A `.npy` is checked as the program checks it: its
#' dtype, order, shape and values, and its genes file beside it
#' (`JOB_diffusion_kernel_BETA.genes.txt`), when there, against the network's genes in order.
#'
#' @param path The file's path.
#' @param network The `tavenor_network` the file belongs to: the kernel file carries no gene
#'   names, its rows are the network's genes in gene order.
#' @param beta The kernel's coefficient, for the module files written from it; by default
#'   read from a file name the program gave it (`JOB_diffusion_kernel_BETA.txt` or `.npy`),
#'   else `NA`.
#' @param threads Threads for the step.
#' @return `read_kernel_file()`: a matrix as [diffusion_kernel()] returns.
#'   `read_importance_file()`: a numeric vector named by gene, in gene order, `NA` for a
#'   network gene the file does not name, with the attribute `restart` read from a file name
#'   the program gave it (`JOB_gene_importance_RESTART.txt`).
#' @section Errors: A `tavenor_error` with the program's message for a file that cannot be
#'   read or, for the kernel, of another size or holding a value that is not a finite number,
#'   or a `.npy` of another dtype or order, or whose genes file lists other genes.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' path <- file.path(tempdir(), "run_diffusion_kernel_0.01.txt")
#' writeLines(rep(paste0(rep("0\t", length(network)), collapse = ""), length(network)), path)
#' dim(read_kernel_file(path, network, threads = 1))
#' @export
read_kernel_file <- function(path, network, beta = number_in_name(path, "_diffusion_kernel_"),
                             threads = default_threads()) {
  path <- check_path(path)
  check_network(network)
  threads <- check_threads(threads)
  core(core_read_kernel_file(path.expand(path), network$handle, as.double(beta), threads))
}

#' @rdname read_kernel_file
#' @export
read_importance_file <- function(path, network) {
  path <- check_path(path)
  check_network(network)
  scores <- core(core_read_importance_file(path.expand(path), network$handle))
  unnamed <- sum(is.na(scores))
  if (unnamed == length(scores)) {
    stop_tavenor(path, ": names none of the ", length(scores), " network genes: the importance file of another ",
                 "network?")
  }
  if (unnamed > 0) {
    warn_once(paste("importance file", handle_key(network$handle), normalizePath(path, mustWork = FALSE), sep = "\r"),
              path, ": no score for ", unnamed, " of the ", length(scores), " network genes (NA): ",
              some(network$genes[is.na(scores)]), "; the importance file of another network?")
  }
  structure(stats::setNames(scores, network$genes), restart = number_in_name(path, "_gene_importance_"))
}

#' Write the program's kernel, importance and seed gene files
#'
#' Each writes the file the program's step writes for the same values, byte for byte, under the
#' program's lock of the job: `write_kernel_file()` the `-D` step's
#' `JOB_diffusion_kernel_BETA.txt` (or, with `format = "npy"`, `JOB_diffusion_kernel_BETA.npy`
#' and its genes file), `write_importance_file()` the `-G` step's
#' `JOB_gene_importance_RESTART.txt`, and `write_seed_genes()` the
#' `JOB_seed_genes_not_in_network.txt` of the seeds the network lacks. The program and the
#' readers here read them back.
#'
#' @param network The `tavenor_network` the values belong to.
#' @param kernel A kernel, as [cluster()] takes it (by its dimnames, or with `genes`).
#' @param scores Importance scores, as [cluster()] takes them.
#' @param seeds The seed genes, as [cluster()] takes them (what [read_gene_list()] returns:
#'   its seeds).
#' @param job The job name that begins the file names.
#' @param folder Where the files go.
#' @param beta,restart The kernel's coefficient and the walk's restart probability that name
#'   the file; by default those the kernel and the scores carry.
#' @param format `"text"` (the default, as the program's) or `"npy"`
#'   (`--kernel_file_format npy`).
#' @param genes For a kernel or scores without gene names: the genes in their order.
#' @param threads Threads for the step.
#' @return The paths written, invisibly.
#' @section Errors: A `tavenor_error` with the program's message when a file cannot be written
#'   whole (it is then removed), or when the beta or restart is not known.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"))
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' write_importance_file(network, scores, "example", tempdir())
#' write_seed_genes(network, weights, "example", tempdir())
#' write_kernel_file(network, diffusion_kernel(network, threads = 1), "example", tempdir(), threads = 1)
#' @export
write_kernel_file <- function(network, kernel, job, folder = ".", beta = NULL, format = c("text", "npy"),
                              genes = NULL, threads = default_threads()) {
  check_network(network)
  kernel <- check_kernel(network, kernel, if (is.null(dimnames(kernel))) genes)
  beta <- known_parameter(if (is.null(beta)) attr(kernel, "beta") else beta, "beta", "kernel file")
  format <- check_name(format[1], "format", sys.call(), "format name")
  threads <- check_threads(threads)
  invisible(core(core_write_kernel_files(job_prefix(job, folder), kernel, network$handle, beta, format, threads)))
}

#' @rdname write_kernel_file
#' @export
write_importance_file <- function(network, scores, job, folder = ".", restart = NULL, genes = NULL) {
  check_network(network)
  values <- scores_in_gene_order(network, scores, genes = if (is.null(names(scores))) genes)
  restart <- known_parameter(if (is.null(restart)) attr(scores, "restart") else restart, "restart", "importance file")
  invisible(core(core_write_importance_file(job_prefix(job, folder), network$handle, values, restart)))
}

#' @rdname write_kernel_file
#' @export
write_seed_genes <- function(network, seeds, job, folder = ".") {
  check_network(network)
  invisible(core(core_write_seed_genes(job_prefix(job, folder), network$handle, listed_seeds(seeds))))
}

# The path that begins a job's file names.
job_prefix <- function(job, folder, call = sys.call(-1)) {
  job <- check_name(job, "job", call, "job name")
  folder <- check_name(folder, "folder", call, "folder name")
  file.path(path.expand(folder), job)
}

# A parameter that names a file: the one given, or the one the object carries.
known_parameter <- function(value, name, what, call = sys.call(-1)) {
  if (is.null(value) || length(value) != 1 || !is.numeric(value) || is.na(value)) {
    stop_tavenor("the ", what, " is named for the ", name, " its values were made with, which they do not carry: ",
                 "give ", name, " =", call = call)
  }
  value <- check_number(value, name, 0, Inf, call = call)
  value
}

# The number the program's name of a file puts after `key`, or NA.
number_in_name <- function(path, key) {
  name <- basename(as.character(path))
  pattern <- paste0(".*", key, "(.*)(\\.txt(\\.gz)?|\\.npy)$")
  if (!grepl(pattern, name)) return(NA_real_)
  suppressWarnings(as.numeric(sub(pattern, "\\1", name)))
}

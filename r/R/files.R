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
  structure(stats::setNames(scores, network$genes), restart = number_in_name(path, "_gene_importance_"))
}

# The number the program's name of a file puts after `key`, or NA.
number_in_name <- function(path, key) {
  name <- basename(as.character(path))
  pattern <- paste0(".*", key, "(.*)(\\.txt(\\.gz)?|\\.npy)$")
  if (!grepl(pattern, name)) return(NA_real_)
  suppressWarnings(as.numeric(sub(pattern, "\\1", name)))
}

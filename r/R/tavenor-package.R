#' tavenor: modules of related genes in a gene interaction network
#'
#' The package calls the compiled core of the Tavenor program: the same readers, the same
#' steps and the same writers, so it gives the program's numbers and files. Networks come
#' from files ([read_network()]), igraph graphs, data frames of pairs or sparse matrices
#' ([as_tavenor_network()]); genes are names, given as character vectors, factors (their
#' labels) or numeric vectors named by gene.
#'
#' Every error of the package is a condition of class `tavenor_error`; where the program
#' stops on the same input, the message is the program's. Input the program would take and
#' go on with, losing something of it (genes the network lacks), gives a warning of class
#' `tavenor_warning`.
#'
#' @keywords internal
#' @useDynLib tavenor, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"

# The gene network, as the program holds it.

new_network <- function(made) {
  structure(list(handle = made$handle, genes = made$genes), class = "tavenor_network")
}

#' Read a network file
#'
#' Reads a gene network file, plain or gzip-compressed, with the program's own reader: a
#' header line of two or three tab-separated fields, then one gene pair per line with a weight
#' when the header has three fields.
#'
#' @param path The file's path.
#' @param threads Threads for the step (the result does not depend on them).
#' @param format The program's `--network_format`: `"tavenor"`, `"headerless"`, `"string"`,
#'   `"biogrid"` or `"table"`; `columns`, `min_weight`, `id_map`, `organism` and `biogrid_ids`
#'   are its companions (`--network_columns` as a character vector, `--min_weight`, `--id_map`,
#'   `--organism`, `--biogrid_ids`). Notes on what was read are given as messages.
#' @param columns,min_weight,id_map,organism,biogrid_ids See `format`.
#' @return A `tavenor_network`: `genes` holds the gene names in gene order (ascending byte
#'   order), the order of the kernel's rows and of every result.
#' @section Errors: A `tavenor_error` with the program's message for a file that cannot be
#'   opened or read, a damaged gzip file or a header of another width.
#' @examples
#' network <- read_network(system.file("extdata", "network.tsv", package = "tavenor"))
#' network
#' head(network$genes)
#' @export
read_network <- function(path, threads = default_threads(), format = "tavenor", columns = NULL,
                         min_weight = NULL, id_map = NULL, organism = NULL, biogrid_ids = "symbol") {
  threads <- check_threads(threads)
  if (identical(format, "tavenor") && is.null(columns) && is.null(min_weight) && is.null(id_map) &&
      is.null(organism) && identical(biogrid_ids, "symbol")) {
    return(new_network(core(core_read_network(path.expand(check_path(path)), threads))))
  }
  made <- core(core_read_network_as(path.expand(check_path(path)), as.character(format),
                                    as.character(if (is.null(columns)) character() else columns),
                                    if (is.null(min_weight)) -1 else as.numeric(min_weight),
                                    if (is.null(id_map)) "" else path.expand(as.character(id_map)),
                                    if (is.null(organism)) "" else as.character(organism),
                                    identical(biogrid_ids, "entrez"), threads))
  if (nzchar(made$notes)) message(sub("\n$", "", made$notes))
  new_network(made)
}

#' Make a network from an igraph graph, a data frame or a sparse matrix
#'
#' The pairs are read as the program reads a network file of the same lines: the absolute
#' weight is used, a pair given twice (in either order) keeps its first weight, a pair of one
#' gene is dropped, and only genes with an edge to another gene are in the network.
#'
#' @param x An undirected `igraph` graph (vertex names, or vertex numbers when it has none,
#'   are the genes); a data frame whose first two columns name the genes of each pair, with
#'   the weights in the column `weight` names (a column called `weight` in any case, or a third
#'   and last column, is taken without it; the last with a warning); or a symmetric `Matrix::dgCMatrix` with the
#'   genes as dimnames (its upper triangle is read, the diagonal ignored).
#' @param weight For a graph: the edge attribute holding the weights. By default `"weight"`
#'   when the graph has it, else every pair weighs 1 (with a warning naming the one numeric
#'   attribute the edges carry, when they carry one); `NULL` weighs every pair 1. For a data
#'   frame: the name (or number) of the column holding the weights, `NULL` for none; needed
#'   with more than three columns.
#' @param threads Threads for the step.
#' @param ... Not used.
#' @return A `tavenor_network`.
#' @section Errors: A `tavenor_error` for a directed graph or one with repeated edges (a pair
#'   of genes has one weight: combine them first, e.g. with [igraph::as.undirected()] or
#'   [igraph::simplify()] and their `edge.attr.comb`), a weight attribute the graph lacks, a
#'   weight that is `NA`, `NaN` or infinite (a file's reader would read it as 0), a gene name
#'   that is missing, empty, or holds a tab or line end, and an asymmetric matrix.
#' @examples
#' pairs <- data.frame(a = c("TP53", "MDM2"), b = c("MDM2", "CDKN1A"), score = c(0.9, 0.4))
#' network <- as_tavenor_network(pairs)
#' network$genes
#' @export
as_tavenor_network <- function(x, ...) UseMethod("as_tavenor_network")

#' @rdname as_tavenor_network
#' @export
as_tavenor_network.tavenor_network <- function(x, ...) x

#' @rdname as_tavenor_network
#' @export
as_tavenor_network.data.frame <- function(x, weight, ..., threads = default_threads()) {
  if (ncol(x) < 2) stop_tavenor("edges: a data frame of two columns of genes (and one of weights), not of ", ncol(x))
  if (nrow(x) == 0) stop_tavenor("edges: no edge given")
  columns <- names(x)
  extra <- columns[-(1:2)]
  if (missing(weight)) {
    # A column called weight is the weights; a third and last column is taken as the file's
    # third field is, with a warning; with more, which holds the weights is not guessed.
    named <- extra[tolower(extra) == "weight"]
    weight <- if (length(named) == 1) named
              else if (length(extra) == 0) NULL
              else if (length(extra) == 1) {
                warn_once(paste("third column", extra, nrow(x)), "edges: the third column \"", extra, "\" is taken as ",
                          "the weights; say so with weight = \"", extra, "\" (or weight = NULL: every pair ",
                          "weighs 1): a table of more columns is refused without it", call = NULL)
                extra
              } else {
                stop_tavenor("edges: ", length(extra), " columns besides the two genes (", some(extra, 5),
                             "): name the one that holds the weights, weight = \"...\", or weight = NULL ",
                             "to weigh every pair 1")
              }
  }
  weights <- NULL
  if (!is.null(weight)) {
    if (is.numeric(weight) && length(weight) == 1 && weight == round(weight) && weight >= 3 && weight <= ncol(x)) {
      weight <- columns[weight]
    }
    weight <- check_name(weight, "weight", sys.call(), "column name")
    if (!(weight %in% extra)) {
      stop_tavenor("edges: no column \"", weight, "\" besides the two genes",
                   if (length(extra)) paste0("; the columns are ", some(extra, 5)) else "")
    }
    if (!is.numeric(x[[weight]])) {
      stop_tavenor("edges: the column \"", weight, "\" holds the weights, which must be numbers")
    }
    weights <- as.double(x[[weight]])
  }
  network_from_pairs(gene_names(x[[1]], "edges, first gene"), gene_names(x[[2]], "edges, second gene"), weights, threads)
}

#' @rdname as_tavenor_network
#' @export
as_tavenor_network.igraph <- function(x, weight, ..., threads = default_threads()) {
  if (!requireNamespace("igraph", quietly = TRUE)) stop_tavenor("the igraph package is not installed")
  if (igraph::is_directed(x)) {
    stop_tavenor("a directed graph: the network is undirected and the two directions of a pair may weigh ",
                 "differently; convert it first, e.g. igraph::as.undirected(graph, mode = \"collapse\", ",
                 "edge.attr.comb = \"max\")")
  }
  if (igraph::any_multiple(x)) {
    stop_tavenor("a graph with repeated edges: a pair of genes has one weight; combine them first, e.g. ",
                 "igraph::simplify(graph, edge.attr.comb = \"first\")")
  }
  if (igraph::ecount(x) == 0) stop_tavenor("the graph has no edges")
  if (missing(weight)) {
    attributes <- igraph::edge_attr_names(x)
    weight <- if ("weight" %in% attributes) "weight" else NULL
    numeric <- Filter(function(name) is.numeric(igraph::edge_attr(x, name)), setdiff(attributes, "weight"))
    if (is.null(weight) && length(numeric) == 1) {
      warn_once(paste("edge attribute", numeric, igraph::vcount(x), igraph::ecount(x)),
                "the edges' one numeric attribute \"", numeric, "\" is not ",
                "taken as their weights (only \"weight\" is): every pair weighs 1; give weight = \"", numeric,
                "\" to use it, or weight = NULL to say every pair weighs 1", call = NULL)
    }
  }
  weights <- NULL
  if (!is.null(weight)) {
    attributes <- igraph::edge_attr_names(x)
    if (!(weight %in% attributes)) {
      close <- attributes[tolower(attributes) == tolower(weight)]
      stop_tavenor("the edges have no attribute \"", weight, "\"",
                   if (length(close)) paste0("; did you mean \"", close[1], "\"?")
                   else if (length(attributes)) paste0("; they have ", some(attributes))
                   else "; they have no attributes (weight = NULL weighs every pair 1)")
    }
    weights <- igraph::edge_attr(x, weight)
    if (!is.numeric(weights)) stop_tavenor("the edge attribute \"", weight, "\" must hold numbers")
    weights <- as.double(weights)
  }
  names <- if ("name" %in% igraph::vertex_attr_names(x)) igraph::V(x)$name else seq_len(igraph::vcount(x))
  ends <- igraph::ends(x, igraph::E(x), names = FALSE)
  linked <- unique(c(ends[ends[, 1] != ends[, 2], ]))
  alone <- setdiff(seq_along(names), linked)
  if (length(alone)) {
    warn_tavenor(plural(length(alone), "node has", "nodes have"), " no edge to another node and ",
                 if (length(alone) == 1) "is" else "are", " not in the network: ", some(names[alone]))
  }
  names <- gene_names(names, "nodes")
  network_from_pairs(names[ends[, 1]], names[ends[, 2]], weights, threads)
}

#' @rdname as_tavenor_network
#' @export
as_tavenor_network.dgCMatrix <- function(x, ..., threads = default_threads()) {
  genes <- rownames(x)
  if (is.null(genes) || !identical(genes, colnames(x))) {
    stop_tavenor("a sparse matrix needs the genes as its row and column names, the same in the same order")
  }
  if (!Matrix::isSymmetric(x)) {
    stop_tavenor("an asymmetric matrix: the network is undirected; combine the two directions first, ",
                 "e.g. pmax(x, Matrix::t(x))")
  }
  upper <- Matrix::summary(Matrix::triu(x, k = 1))
  if (nrow(upper) == 0) stop_tavenor("the matrix holds no edge off its diagonal")
  names <- gene_names(genes, "genes")
  network_from_pairs(names[upper$i], names[upper$j], as.double(upper$x), threads)
}

#' @export
as_tavenor_network.default <- function(x, ...) {
  stop_tavenor("a network is made from an igraph graph, a data frame of pairs or a Matrix::dgCMatrix, not ",
               class(x)[1])
}

network_from_pairs <- function(first, second, weights, threads) {
  threads <- check_threads(threads)
  if (!is.null(weights)) {
    bad <- which(!is.finite(weights))
    if (length(bad)) {
      stop_tavenor("edges: ", plural(length(bad), "edge has", "edges have"), " a weight that is NA, NaN or ",
                   "infinite: ", some(paste0(first[bad], "-", second[bad], " (", weights[bad], ")")), call = NULL)
    }
    repeated_pairs(first, second, abs(weights))
  }
  new_network(core(core_network_from_pairs(first, second, weights, threads), call = NULL))
}

# A pair given again (in either order) with another weight: the reader keeps the first, so the
# network depends on the order of rows; said once, with the count and one example.
repeated_pairs <- function(first, second, weights) {
  low <- ifelse(first < second, first, second)
  high <- ifelse(first < second, second, first)
  keys <- paste(low, high, sep = "\t")
  again <- duplicated(keys)
  if (!any(again)) return(invisible())
  differ <- again & weights != weights[match(keys, keys)]
  if (!any(differ)) return(invisible())
  pairs <- unique(keys[differ])
  example <- which(keys == pairs[1])
  warn_once(paste("repeated pairs", length(pairs), pairs[1], length(keys)),
            "edges: ", plural(length(pairs), "pair is", "pairs are"), " given more than once with different ",
            "weights; the first is kept, as the network file's reader keeps it (e.g. ", low[example[1]], "-",
            high[example[1]], ": ", paste(format(weights[example], trim = TRUE, drop0trailing = TRUE), collapse = ", "),
            ")", call = NULL)
}

#' @export
print.tavenor_network <- function(x, ...) {
  cat("<tavenor network: ", length(x$genes), " genes, ", length(network_edges(x)$weight), " edges>\n", sep = "")
  invisible(x)
}

#' @export
length.tavenor_network <- function(x) length(x$genes)

#' The edges of a network
#'
#' @param network A `tavenor_network`.
#' @return A data frame of the network's edges, once each: `gene_a`, `gene_b` (in gene
#'   order) and `weight` (the absolute weight the steps use).
#' @examples
#' network_edges(as_tavenor_network(data.frame(a = c("A", "B"), b = c("B", "C"))))
#' @export
network_edges <- function(network) {
  edges <- core_network_edges(network$handle)
  data.frame(gene_a = network$genes[edges$from], gene_b = network$genes[edges$to], weight = edges$weight)
}

#' Read a gene list file
#'
#' Reads a candidate gene list, plain or gzip-compressed, with the program's reader: a header
#' line of one or two fields, then one gene per line with an optional weight.
#'
#' @param path The file's path.
#' @param weight_threshold The program's `-w`: with a weighted list, only genes whose absolute
#'   weight reaches it are seeds; 0 (the default) makes every listed gene a seed.
#' @param format The program's `--gene_list_format`: `"tavenor"`, `"headerless"` or `"table"`;
#'   `columns`, `seeds_where` and `id_map` are its companions (`--gene_list_columns` as a
#'   character vector, `c(GENE)` or `c(GENE, WEIGHT)`, `""` naming R's unnamed row-name
#'   column; `--seeds_where`, e.g. `"padj<0.05"`; `--id_map`). Notes on what was read are
#'   given as messages.
#' @param columns,seeds_where,id_map See `format`.
#' @return A numeric vector named by gene, in gene order: the absolute weight of each listed
#'   gene (1 without weights). Its attribute `seeds` holds the seed genes, and, for a list
#'   with weights, `signed_weights` the weights with their signs, in the same order.
#' @section Errors: A `tavenor_error` with the program's message for a file that cannot be
#'   read, a bad header or a list without a seed, and for a `format` or `seeds_where` the
#'   program does not take (naming the accepted values).
#' @examples
#' weights <- read_gene_list(system.file("extdata", "gene_list.tsv", package = "tavenor"))
#' head(weights)
#' length(attr(weights, "seeds"))
#' @export
read_gene_list <- function(path, weight_threshold = 0, format = "tavenor", columns = NULL, seeds_where = NULL,
                           id_map = NULL) {
  threshold <- check_number(weight_threshold, "weight_threshold", 0, Inf, low_open = FALSE)
  if (identical(format, "tavenor") && is.null(columns) && is.null(seeds_where) && is.null(id_map)) {
    read <- core(core_read_gene_list(path.expand(check_path(path)), threshold))
  } else {
    read <- core(core_read_gene_list_as(path.expand(check_path(path)), threshold,
                                        check_name(format, "format", sys.call(), "format name"),
                                        as.character(if (is.null(columns)) character() else columns),
                                        if (is.null(seeds_where)) "" else check_name(seeds_where, "seeds_where",
                                                                                      sys.call(), "comparison"),
                                        if (is.null(id_map)) "" else path.expand(check_name(id_map, "id_map", sys.call()))))
    if (nzchar(read$notes)) message(sub("\n$", "", read$notes))
  }
  structure(stats::setNames(read$weights, read$genes), seeds = read$seeds,
            signed_weights = if (read$weighted) read$signed_weights)
}

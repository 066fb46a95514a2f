# Genes as an R user gives them: names are names, and every bad input is named.
#
# One way turns an identifier into a gene name: text as it is; a factor by its labels, never
# its codes; integers, and whole numbers stored as doubles, as written in decimal digits
# (7157, never "7157.0" or "1e+05"). Other numbers are refused, and so are missing names:
# a gene with no name is no gene.

gene_forms <- paste("a character vector or factor of names, a numeric vector of weights named by gene,",
                    "or a data frame of one column (names) or two (names, then weights)")

gene_names <- function(values, what) {
  if (is.factor(values)) values <- as.character(values)
  if (is.logical(values)) {
    stop_tavenor(what, ": a vector of TRUE/FALSE; select the genes first, e.g. names(x)[x]", call = NULL)
  }
  missing <- which(is.na(values))
  if (length(missing)) {
    stop_tavenor(what, ": ", plural(length(missing), "gene name is", "gene names are"),
                 " missing (NA) at position ", some(missing), "; drop them first", call = NULL)
  }
  if (is.double(values)) {
    if (any(!is.finite(values)) || any(values != round(values))) {
      shown <- utils::head(values[!is.finite(values) | values != round(values)], 3)
      stop_tavenor(what, ": gene names are text or whole numbers, not ", paste(format(shown), collapse = ", "),
                   "; weights go in a numeric vector named by gene", call = NULL)
    }
    values <- formatC(values, format = "f", digits = 0)
  } else if (is.integer(values)) {
    values <- as.character(values)
  } else if (!is.character(values)) {
    stop_tavenor(what, ": ", class(values)[1], " is not a form of genes; give ", gene_forms, call = NULL)
  }
  bad <- values[!nzchar(values) | grepl("[\t\r\n]", values)]
  if (length(bad)) {
    stop_tavenor(what, ": the gene name \"", bad[1], "\" is empty or holds a tab or a line end, ",
                 "which no gene file can hold", call = NULL)
  }
  values
}

check_weights <- function(weights, names, what) {
  if (!is.numeric(weights)) stop_tavenor(what, ": weights must be numbers", call = NULL)
  weights <- as.double(weights)
  for (kind in c("nan", "inf")) {
    bad <- if (kind == "nan") is.na(weights) else is.infinite(weights)
    if (any(bad)) {
      stop_tavenor(what, ": ", plural(sum(bad), "gene has", "genes have"),
                   if (kind == "nan") " a missing (NA or NaN)" else " an infinite", " weight: ",
                   some(names[bad]), call = NULL)
    }
  }
  weights
}

# list(names, weights or NULL) of genes in any accepted form, in the order given. Weights are
# NULL where the form carries none (every gene then weighs 1, as in a one-column gene list).
genes_and_weights <- function(genes, what) {
  if (is.null(genes) || length(genes) == 0 || (is.data.frame(genes) && nrow(genes) == 0)) {
    stop_tavenor(what, ": no gene given. ", program_words("no_listed_seed"), call = NULL)
  }
  if (is.data.frame(genes)) {
    if (ncol(genes) == 1) return(genes_and_weights(genes[[1]], what))
    if (ncol(genes) == 2) {
      if (!is.numeric(genes[[2]])) {
        stop_tavenor(what, ": a data frame of two columns holds names, then weights; its second column \"",
                     names(genes)[2], "\" is not numbers", call = NULL)
      }
      names <- gene_names(genes[[1]], what)
      return(list(names = names, weights = check_weights(genes[[2]], names, what)))
    }
    stop_tavenor(what, ": a data frame of ", ncol(genes), " columns; give ", gene_forms, call = NULL)
  }
  if (is.numeric(genes) && !is.null(names(genes)) && !is.factor(genes)) {
    names <- gene_names(names(genes), what)
    return(list(names = names, weights = check_weights(unname(genes), names, what)))
  }
  if (is.list(genes) || !is.atomic(genes)) {
    stop_tavenor(what, ": ", class(genes)[1], " is not a form of genes; give ", gene_forms, call = NULL)
  }
  list(names = gene_names(unname(genes), what), weights = NULL)
}

# The first of repeated names, as the gene list reader keeps a gene's first line; a gene given
# again with another weight is said (once), since the result then depends on the order of rows.
first_of_each <- function(genes, what = "weights") {
  repeated <- duplicated(genes$names)
  if (!any(repeated)) return(genes)
  if (!is.null(genes$weights)) {
    first <- genes$weights[match(genes$names, genes$names)]
    differ <- repeated & genes$weights != first
    if (any(differ)) {
      names <- unique(genes$names[differ])
      example <- names[1]
      weights <- format(genes$weights[genes$names == example], trim = TRUE, drop0trailing = TRUE)
      warn_once(paste("repeated", what, paste(names, collapse = "\t"), sep = "\r"),
                what, ": ", plural(length(names), "gene is", "genes are"), " given more than once with ",
                "different weights; the first is kept, as the gene list reader keeps a gene's first line (e.g. ",
                example, ": ", paste(weights, collapse = ", "), ")", call = NULL)
    }
  }
  keep <- !repeated
  list(names = genes$names[keep], weights = if (is.null(genes$weights)) NULL else genes$weights[keep])
}

# The names that are network genes; the others counted with the program's words in a warning
# (once for the same genes of the same network), or the program's error when none is left.
in_network <- function(network, names, what) {
  found <- !is.na(match(names, network$genes))
  if (all(found)) return(names)
  missing <- names[!found]
  said <- paste0(plural(length(missing), "gene is", "genes are"), " not in the network: ", some(missing))
  if (!any(found)) stop_tavenor(program_words("no_seed"), " (", what, ": ", said, ")", call = NULL)
  counts <- gsub("\n", " ", core_seed_count_text(length(names), sum(found)))
  warn_once(paste("missing", handle_key(network$handle), counts, paste(missing, collapse = "\t"), sep = "\r"),
            counts, " (", what, ": ", said, ")", call = NULL)
  names[found]
}

# Genes named for values given without names (genes =): the network's genes, each once.
check_genes_argument <- function(network, genes, count, what) {
  names <- gene_names(genes, "genes")
  if (length(names) != count) {
    stop_tavenor("genes: ", length(names), " names for the ", count, " values of ", what, call = NULL)
  }
  check_same_genes(network, names, paste0("genes (for ", what, ")"))
  names
}

# Names that must be the network's genes, each once, in any order: the first that is not is named.
check_same_genes <- function(network, names, what) {
  twice <- which(duplicated(names))
  if (length(twice)) {
    stop_tavenor(what, ": the gene \"", names[twice[1]], "\" is named twice (positions ",
                 match(names[twice[1]], names), " and ", twice[1], ")", call = NULL)
  }
  outside <- which(is.na(match(names, network$genes)))
  if (length(outside)) {
    stop_tavenor(what, ": \"", names[outside[1]], "\" (position ", outside[1], ") is not a network gene",
                 if (length(outside) > 1) paste0(", nor are ", length(outside) - 1, " more"),
                 ": values of another network?", call = NULL)
  }
  absent <- which(is.na(match(network$genes, names)))
  if (length(absent)) {
    stop_tavenor(what, ": the network gene \"", network$genes[absent[1]], "\" is not named",
                 if (length(absent) > 1) paste0(", nor are ", length(absent) - 1, " more"), call = NULL)
  }
  invisible(names)
}

# Initial weights in gene order (absolute values, as the gene list reader takes them), 0 for
# network genes not given. Numbers without names are weights only with genes = their order.
weights_in_gene_order <- function(network, weights, what = "weights", genes = NULL) {
  if (!is.null(genes) && is.numeric(weights) && !is.factor(weights) && is.null(names(weights)) &&
      is.null(dim(weights))) {
    names <- gene_names(genes, "genes")
    if (length(names) != length(weights)) {
      stop_tavenor("genes: ", length(names), " names for the ", length(weights), " values of ", what, call = NULL)
    }
    names(weights) <- names
  }
  genes <- first_of_each(genes_and_weights(weights, what), what)
  values <- if (is.null(genes$weights)) rep(1, length(genes$names)) else abs(genes$weights)
  kept <- in_network(network, genes$names, what)
  initial <- numeric(length(network$genes))
  at <- match(genes$names, network$genes)
  initial[at[!is.na(at)]] <- values[!is.na(at)]
  if (!any(initial > 0)) stop_tavenor(program_words("improper_walk"), " (every network gene weighs 0)", call = NULL)
  initial
}

# The seed names as given, each once (what read_gene_list() returns: its seeds).
listed_seeds <- function(seeds) {
  if (is.numeric(seeds) && !is.null(attr(seeds, "seeds"))) seeds <- attr(seeds, "seeds")
  first_of_each(genes_and_weights(seeds, "seeds"), "seeds")$names
}

# The seed names in the network.
seed_names <- function(network, seeds) in_network(network, listed_seeds(seeds), "seeds")

# A score for every network gene, in gene order, read by name: numbers without names only
# with genes = their order, never by position on a guess.
scores_in_gene_order <- function(network, scores, what = "importance", genes = NULL) {
  n <- length(network$genes)
  if (!is.numeric(scores) || is.factor(scores) || !is.null(dim(scores))) {
    stop_tavenor(what, ": one score per network gene, as a numeric vector named by gene (what importance() ",
                 "returns), not ", described(scores), call = NULL)
  }
  if (is.null(names(scores))) {
    if (is.null(genes)) {
      stop_tavenor(what, ": a vector without gene names, whose order nothing tells; keep the names importance() ",
                   "gives, name it (names(x) <- the genes of its values), or give genes = those genes in order",
                   call = NULL)
    }
    names(scores) <- check_genes_argument(network, genes, length(scores), what)
  } else if (!is.null(genes)) {
    stop_tavenor(what, ": named by gene already; genes = is for values without names", call = NULL)
  }
  names <- gene_names(names(scores), what)
  values <- as.double(scores)
  repeated <- duplicated(names)
  if (any(repeated)) {
    first <- values[match(names, names)]
    differ <- which(repeated & !(values == first | (is.na(values) & is.na(first))))
    if (length(differ)) {
      stop_tavenor(what, ": the gene \"", names[differ[1]], "\" has two scores (", format(first[differ[1]]), " and ",
                   format(values[differ[1]]), ")", if (length(differ) > 1) paste0(", and ", length(differ) - 1,
                                                                               " more genes too"), call = NULL)
    }
  }
  outside <- which(is.na(match(names, network$genes)))
  if (length(outside)) {
    stop_tavenor(what, ": ", plural(length(outside), "name is not a network gene", "names are not network genes"),
                 ": ", some(names[outside]), " (scores of another network?)", call = NULL)
  }
  at <- match(network$genes, names)
  if (anyNA(at)) {
    stop_tavenor(what, ": no score for ", sum(is.na(at)), " of the ", n, " network genes: ",
                 some(network$genes[is.na(at)]), call = NULL)
  }
  values <- values[at]
  bad <- !is.finite(values)
  if (any(bad)) {
    stop_tavenor(what, ": ", plural(sum(bad), "gene has", "genes have"), " no finite score (NA, NaN or Inf): ",
                 some(network$genes[bad]), call = NULL)
  }
  values
}

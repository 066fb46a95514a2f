# One module with the network around it: its genes and their first neighbours outside it.

#' Draw a module with its first neighbours
#'
#' Draws one module in the middle and its first neighbours (the genes outside it with a network
#' edge into it) on a ring around it, each placed by the module genes it touches: seed genes in
#' orange (light orange outside the module), and with a gene list of signed weights a red ring
#' for a gene listed up and a blue ring for one listed down. The same picture as
#' `tavenor-plot neighbours` and the Python package's `draw_module_neighbours()`.
#'
#' @param network The network the run was given: a `tavenor_network` or anything
#'   [as_tavenor_network()] takes.
#' @param modules The clustering: what [cluster()] or [read_modules()] returns.
#' @param module The module's number.
#' @param gene_list The gene list file the run was given: its seed genes, and its weights with
#'   their sign for the direction of change.
#' @param max_neighbours How many neighbours to draw: those with most edges into the module.
#' @return Invisibly, a list: `genes` (the module's), `neighbours` (drawn, by their edges into the
#'   module), `all_neighbours` (their number) and `edges` (a data frame `gene_a`, `gene_b` of the
#'   edges drawn).
#' @section Errors: A `tavenor_error` for a module the clustering does not have, and as the
#'   readers for files that do not read.
#' @examples
#' folder <- system.file("extdata", package = "tavenor")
#' network <- read_network(file.path(folder, "network.tsv"), threads = 1)
#' weights <- read_gene_list(file.path(folder, "gene_list.tsv"))
#' scores <- suppressWarnings(importance(network, weights, threads = 1))
#' modules <- suppressWarnings(cluster(network, diffusion_kernel(network, threads = 1), scores, weights,
#'                                     size = 30, threads = 1))
#' plot_module_neighbours(network, modules, modules$modules$module[1], file.path(folder, "gene_list.tsv"))
#' @export
plot_module_neighbours <- function(network, modules, module, gene_list, max_neighbours = 40) {
  call <- sys.call()
  if (!inherits(modules, c("tavenor_clustering", "tavenor_module_files")))
    stop_tavenor("modules must be what cluster() or read_modules() returns, not ", class(modules)[1], call = call)
  module <- check_number(module, "module", 0, Inf, low_open = FALSE, whole = TRUE)
  max_neighbours <- check_number(max_neighbours, "max_neighbours", 0, Inf, low_open = FALSE, whole = TRUE)
  gene_list <- check_name(gene_list, "gene_list", call)
  network <- as_tavenor_network(network)
  genes <- names(modules$membership)[modules$membership == module]
  if (length(genes) == 0) stop_tavenor("the clustering has no module numbered ", module, call = call)
  seeds <- attr(read_gene_list(gene_list), "seeds")
  listed <- core(core_listed_weights(path.expand(gene_list)), call)
  signed <- if (isTRUE(listed$weighted)) stats::setNames(listed$weights, listed$genes) else NULL

  edges <- network_edges(network)
  a_in <- edges$gene_a %in% genes
  b_in <- edges$gene_b %in% genes
  across <- edges[xor(a_in, b_in), ]
  outside <- ifelse(across$gene_a %in% genes, across$gene_b, across$gene_a)
  links <- table(outside)
  ranked <- names(links)[order(-as.integer(links), names(links))]
  kept <- utils::head(ranked, max_neighbours)
  drawn <- c(genes, kept)
  shown <- edges[(a_in | b_in) & edges$gene_a %in% drawn & edges$gene_b %in% drawn, c("gene_a", "gene_b")]

  # The module inside the unit circle (Kamada-Kawai with igraph, a circle without).
  inner <- shown[shown$gene_a %in% genes & shown$gene_b %in% genes, ]
  if (length(genes) > 1 && requireNamespace("igraph", quietly = TRUE)) {
    graph <- igraph::graph_from_data_frame(inner, directed = FALSE, vertices = data.frame(name = genes))
    xy <- igraph::layout_with_kk(graph)
  } else {
    angle <- 2 * pi * seq_along(genes) / length(genes)
    xy <- cbind(cos(angle), sin(angle))
  }
  xy <- sweep(xy, 2, (apply(xy, 2, max) + apply(xy, 2, min)) / 2)
  xy <- xy / max(1e-9, sqrt(rowSums(xy^2)))
  position <- matrix(0, length(drawn), 2, dimnames = list(drawn, NULL))
  position[genes, ] <- xy
  if (length(kept) > 0) {
    toward <- vapply(kept, function(g) {
      touching <- c(shown$gene_b[shown$gene_a == g], shown$gene_a[shown$gene_b == g])
      touching <- touching[touching %in% genes]
      atan2(sum(position[touching, 2]), sum(position[touching, 1]))
    }, numeric(1))
    ring <- kept[order(toward, kept)]
    angle <- toward[ring[1]] + 2 * pi * (seq_along(ring) - 1) / length(ring)
    position[ring, ] <- cbind(1.55 * cos(angle), 1.55 * sin(angle))
  }

  direction <- function(g) if (is.null(signed)) rep(NA_real_, length(g)) else sign(unname(signed[g]))
  ring_colour <- function(g) {
    d <- direction(g)
    ifelse(is.na(d) | d == 0, "grey25", ifelse(d > 0, "#b2182b", "#2166ac"))
  }
  ring_width <- function(g) ifelse(is.na(direction(g)) | direction(g) == 0, 0.8, 2.2)

  old <- graphics::par(mar = c(1.5, 0.5, 3, 0.5))
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::plot.window(c(-2.2, 2.2), c(-2.2, 2.2), asp = 1)
  inside <- shown$gene_a %in% genes & shown$gene_b %in% genes
  graphics::segments(position[shown$gene_a, 1], position[shown$gene_a, 2], position[shown$gene_b, 1],
                     position[shown$gene_b, 2], col = ifelse(inside, "grey45", "grey82"),
                     lwd = ifelse(inside, 1, 0.6))
  graphics::points(position[kept, 1], position[kept, 2], pch = 21, cex = 1.1,
                   bg = ifelse(kept %in% seeds, "#f9cc9d", "#d9d9d9"), col = ring_colour(kept),
                   lwd = ring_width(kept))
  graphics::points(position[genes, 1], position[genes, 2], pch = 21, cex = 1.8,
                   bg = ifelse(genes %in% seeds, "#f28e2b", "#4e79a7"), col = ring_colour(genes),
                   lwd = ring_width(genes))
  graphics::text(position[genes, 1], position[genes, 2], genes, cex = 0.55, pos = 3, offset = 0.45)
  if (length(kept) > 0)
    graphics::text(position[kept, 1] * 1.1, position[kept, 2] * 1.1, kept, cex = 0.5,
                   col = ifelse(kept %in% seeds, "#a04800", "grey20"), adj = ifelse(position[kept, 1] < 0, 1, 0))
  graphics::title(paste0("Module ", module, ": ", length(genes), " genes, ", sum(genes %in% seeds), " seeds"),
                  sub = paste0(length(ranked), " first neighbours", if (length(kept) < length(ranked))
                    paste0(", the ", length(kept), " with most edges into it drawn") else ""))
  invisible(list(genes = genes, neighbours = kept, all_neighbours = length(ranked), edges = shown))
}

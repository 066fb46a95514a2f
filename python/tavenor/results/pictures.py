"""Pictures of the neighborhood scan and of the modules (PNG and SVG), from the result files.

The files are read through tavenor.formats (header, fields, messages); the readers here add
the checks a picture needs, line by line: counts that agree, edges inside their module.
"""


import math
import os
import sys

from .. import _core
from . import formats
from .formats import FORMATS, InputError, parse_int, parse_real, read_rows


NEIGHBORHOOD_COLUMNS = FORMATS["neighborhood"].names


def _scan_levels():
    """The scan levels of -P: number of thresholds -> (first neighborhood, step).

    Taken from the program's own quantile walks (start, step, limit): the i-th strictest
    threshold (from 0) belongs to neighborhood first + i * step.
    """
    levels = {}
    for level in (1, 2, 3, 4):
        start, step, limit = _core.scan_level(level)
        count, q = 0, start
        while q >= limit:
            count, q = count + 1, q - step
        levels[count] = (round(1 - start, 2), step)
    return levels


SCAN_LEVELS = _scan_levels()

DPI = 100
MAX_PANELS = 24
PANEL_INCHES = 3.6  # with three modules or more; fewer get larger panels
TITLE_INCHES = 0.7
LABEL_ALL_UP_TO = 15  # larger modules get labels on their most important genes, seeds first
LABELS_SHOWN = 15
SEED_COLOR = "#f28e2b"
OTHER_COLOR = "#4e79a7"
SIGNIFICANT_COLOR = "#c0392b"
# The direction of change, as a ring around a listed gene: its weight's sign as the list gives it.
UP_COLOR = "#b2182b"
DOWN_COLOR = "#2166ac"
SIGNIFICANCE_LEVEL = 0.05  # on the permutation p, which is what the significance option tests


class Scan_block:
    """The rows one scan run wrote for one similarity threshold."""

    def __init__(self, threshold, threshold_text):
        self.threshold = threshold
        self.threshold_text = threshold_text
        self.rows = []  # tuples of the six integer columns
        self.neighborhoods = []

    def content(self):
        return (self.threshold_text, tuple(self.rows))


def read_neighborhood(path):
    """Returns the distinct scan blocks, strictest threshold first.

    Blocks come in the order their runs finished, so they are told apart by the
    threshold column, and a new block also starts wherever the clustered-gene
    count stops rising (two thresholds can print alike). Identical blocks, which
    equal thresholds give, are kept once.
    """
    rows = read_rows("neighborhood", path)
    blocks = []
    current = None
    for number, fields in rows:
        threshold = parse_real(path, number, NEIGHBORHOOD_COLUMNS[0], fields[0])
        values = tuple(parse_int(path, number, NEIGHBORHOOD_COLUMNS[c], fields[c])
                       for c in range(1, 7))
        clustered, seeds, largest, largest_seeds, second, second_seeds = values
        if largest > clustered or second > largest or seeds > clustered \
                or largest_seeds > largest or second_seeds > second:
            raise InputError(
                f"{path}: line {number}: inconsistent counts (a module larger than the "
                f"clustered genes, or more seeds than genes): '{chr(9).join(fields)}'")
        if current is None or fields[0] != current.threshold_text \
                or clustered <= current.rows[-1][0]:
            current = Scan_block(threshold, fields[0])
            blocks.append(current)
        current.rows.append(values)

    # The scan's thresholds run from the strictest (smallest neighborhood) to
    # the loosest; when the block count names a level, label each block with
    # the neighborhood to pass to -n.
    level = SCAN_LEVELS.get(len(blocks))
    if level:
        first, step = level
        for rank, block in enumerate(sorted(blocks, key=lambda b: -b.threshold)):
            block.neighborhoods.append(round(first + rank * step, 2))

    distinct = {}
    for block in blocks:
        key = block.content()
        if key in distinct:
            distinct[key].neighborhoods.extend(block.neighborhoods)
        else:
            distinct[key] = block
    result = sorted(distinct.values(), key=lambda b: -b.threshold)
    for block in result:
        block.neighborhoods.sort()
    return result


class Module_result:
    def __init__(self, number):
        self.number = number
        self.genes = []
        self.seeds = set()
        self.edges = []
        self.cut_from = None  # the module's full gene count when only part of it is kept


def read_modules(edge_path, member_path):
    """Returns the modules of one clustering, largest first (ties by number)."""
    # Both headers are checked before any row, so swapped files are named in
    # command-line order.
    edge_rows = read_rows("modules", edge_path)
    member_rows = read_rows("genes", member_path)
    modules = {}
    gene_module = {}
    for number, (gene, module_text, seed_text) in member_rows:
        module = parse_int(member_path, number, "Module", module_text)
        if seed_text not in ("0", "1"):
            raise InputError(f"{member_path}: line {number}: seed_gene '{seed_text}' "
                             f"is neither 0 nor 1")
        if gene in gene_module:
            raise InputError(f"{member_path}: line {number}: gene '{gene}' is listed twice")
        gene_module[gene] = module
        entry = modules.setdefault(module, Module_result(module))
        entry.genes.append(gene)
        if seed_text == "1":
            entry.seeds.add(gene)

    for number, (gene_a, gene_b, module_text) in edge_rows:
        module = parse_int(edge_path, number, "Module_num", module_text)
        for gene in (gene_a, gene_b):
            if gene_module.get(gene) != module:
                raise InputError(
                    f"{edge_path}: line {number}: gene '{gene}' is not in module {module} "
                    f"of {member_path}; are both files from the same run?")
        modules[module].edges.append((gene_a, gene_b))

    return sorted(modules.values(), key=lambda m: (-len(m.genes), m.number))


def read_importance(path):
    scores = {}
    for number, (gene, score_text) in read_rows("gene_importance", path):
        scores[gene] = parse_real(path, number, "density_score", score_text)
    return scores


class Significance_row:
    """One module's line of JOB_significance_S_N.txt; a p that was not computed is None."""

    def __init__(self, module, genes, seeds, expected, hypergeometric_p, q_value,
                 permutation_p, permutations, scan_adjusted_p=None):
        self.module = module
        self.genes = genes
        self.seeds = seeds
        self.expected = expected
        self.hypergeometric_p = hypergeometric_p
        self.q_value = q_value
        self.permutation_p = permutation_p
        self.scan_adjusted_p = scan_adjusted_p  # -n auto only: the p valid for the chosen neighborhood
        self.permutations = permutations


def parse_optional_real(path, number, column, text):
    """A number, or None for the words a run writes where it computed nothing."""
    value = formats.parse_optional_real(path, number, column, text)
    return None if math.isnan(value) else value


def read_significance(path, modules, member_path):
    """Returns {module number: Significance_row}; every module must be one of `modules`."""
    known = {m.number for m in modules}
    rows = {}
    for number, fields in read_rows("significance", path):
        module = parse_int(path, number, "Module", fields[0])
        if module not in known:
            raise InputError(f"{path}: line {number}: module {module} is not in {member_path}; "
                             f"are both files from the same run?")
        if module in rows:
            raise InputError(f"{path}: line {number}: module {module} is listed twice")
        rows[module] = Significance_row(
            module, parse_int(path, number, "genes", fields[1]),
            parse_int(path, number, "seed_genes", fields[2]),
            parse_optional_real(path, number, "expected_seed_genes", fields[3]),
            parse_optional_real(path, number, "hypergeometric_p", fields[4]),
            parse_optional_real(path, number, "q_value", fields[5]),
            parse_optional_real(path, number, "permutation_p", fields[6]),
            parse_int(path, number, "permutations", fields[8]),
            None if fields[7] is None else parse_optional_real(path, number, "scan_adjusted_p", fields[7]))
    return rows


def load_matplotlib():
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        raise InputError("drawing needs python3-matplotlib (apt-get install python3-matplotlib)")
    # Same input, same SVG bytes: no random ids, no date.
    matplotlib.rcParams["svg.hashsalt"] = "tavenor-plot"
    # Keep SVG text as text, so gene names can be searched and edited.
    matplotlib.rcParams["svg.fonttype"] = "none"
    return plt


def save(fig, prefix, inputs):
    """Writes PREFIX.png and PREFIX.svg, never over an input file."""
    written = []
    input_paths = {os.path.realpath(p) for p in inputs}
    directory = os.path.dirname(prefix) or "."
    if not os.path.isdir(directory):
        raise InputError(f"{prefix}: the output folder '{directory}' does not exist")
    kinds = (("png", {"Software": None}), ("svg", {"Date": None}))
    for extension, _ in kinds:
        target = f"{prefix}.{extension}"
        if os.path.realpath(target) in input_paths:
            raise InputError(f"{target}: would overwrite an input file; choose another -o")
    for extension, metadata in kinds:
        target = f"{prefix}.{extension}"
        partial = f"{target}.partial"
        try:
            fig.savefig(partial, format=extension, dpi=DPI, metadata=metadata)
            os.replace(partial, target)
        except OSError as error:
            if os.path.exists(partial):
                os.remove(partial)
            raise InputError(f"{target}: cannot be written ({error.strerror})")
        written.append(target)
    width, height = fig.canvas.get_width_height()
    print(f"wrote {written[0]} ({width} x {height} px) and {written[1]}")


def job_of(scan_path):
    """'run1' from run1_neighborhood.txt; the whole name of a file named otherwise."""
    name = os.path.basename(scan_path)
    fields = FORMATS["neighborhood"].match(name)
    return fields["job"] if fields else name


def clustering_name(member_path):
    """'run1 (size 30, neighborhood 0.1)' from run1_genes_30_0.1.txt; the whole name of a file
    named otherwise."""
    name = os.path.basename(member_path)
    fields = FORMATS["genes"].match(name)
    if not fields:
        return name
    return f"{fields['job']} (size {fields['size']}, neighborhood {fields['neighborhood']})"


def neighborhood_label(block):
    label = block.threshold_text
    values = block.neighborhoods
    if not values:
        return label
    if len(values) <= 2:
        return f"{label}  (-n {', '.join(f'{v:g}' for v in values)})"
    return f"{label}  (-n {values[0]:g} to {values[-1]:g})"


def draw_neighborhood(path, prefix, size=None, marked=None):
    blocks = read_neighborhood(path)
    plt = load_matplotlib()
    if not blocks:
        print(f"{path}: no rows to draw", file=sys.stderr)
    fig = neighborhood_figure(plt, blocks, job_of(path), size=size, marked=marked)
    save(fig, prefix, [path])


# ----------------------------------------------------------------------------
# The scan drawn to answer where -s acts: a few thresholds, the run's own marked


SCAN_LINES_DRAWN = 10  # thresholds drawn; a scan of more shows these, spread over its range


def marked_block(blocks, marked):
    """The index of the block whose neighborhoods hold `marked` (the run's -n), else the block of
    the nearest threshold-neighborhood; None without a mark or neighborhoods."""
    if marked is None:
        return None
    best = None
    for index, block in enumerate(blocks):
        for value in block.neighborhoods:
            distance = abs(value - marked)
            if best is None or distance < best[0]:
                best = (distance, index)
    return None if best is None or best[0] > 1e-9 else best[1]


def blocks_drawn(blocks, marked_index, most=SCAN_LINES_DRAWN):
    """Indices of at most `most` blocks spread evenly over the scan, the first, the last and the
    marked one always among them, in scan order."""
    if len(blocks) <= most:
        return list(range(len(blocks)))
    step = (len(blocks) - 1) / (most - 1)
    chosen = {round(k * step) for k in range(most)}
    if marked_index is not None and marked_index not in chosen:
        # The mark takes the place of its nearest neighbour among the others.
        nearest = min((i for i in chosen if i not in (0, len(blocks) - 1)),
                      key=lambda i: abs(i - marked_index))
        chosen.discard(nearest)
        chosen.add(marked_index)
    return sorted(chosen)


def scan_zoom(blocks, size, marked_index=None):
    """The clustered genes the x axis shows, around where -s acts; None (all) without a size.

    -s acts where the largest module reaches it: at the marked threshold's crossing, or the
    middle one of the thresholds that cross; twice that shows what follows. Thresholds that
    never reach -s leave the axis whole."""
    if not size or size <= 0:
        return None
    last = max(block.rows[-1][0] for block in blocks if block.rows)

    def crossing(block):
        return next((row[0] for row in block.rows if row[2] >= size), None)

    at = crossing(blocks[marked_index]) if marked_index is not None else None
    if at is None:
        reached = sorted(c for c in map(crossing, blocks) if c is not None)
        if not reached:
            return None
        at = reached[len(reached) // 2]
    return min(last, max(2 * at, 2 * size))


def neighborhood_figure(plt, blocks, job, size=None, marked=None):
    """The three panels of the scan; the picture command and the report share it. At most
    SCAN_LINES_DRAWN thresholds are drawn; `marked` (a neighborhood, -n) is drawn thick and
    named; with `size` (-s) the x axis stops where -s has acted and a line marks the size."""
    marked_index = marked_block(blocks, marked)
    indices = blocks_drawn(blocks, marked_index)
    all_blocks = blocks
    blocks = [all_blocks[i] for i in indices]
    marked_index = indices.index(marked_index) if marked_index in indices else None
    columns = max(1, math.ceil(len(blocks) / 34))
    legend_inches = 2.0 * columns
    width, height = 8.4 + legend_inches, 10.0
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=(width, height), dpi=DPI)
    fig.subplots_adjust(left=0.8 / width, right=1 - (legend_inches + 0.2) / width,
                        top=0.93, bottom=0.06, hspace=0.12)
    fig.suptitle(f"Neighborhood scan of job {job}: "
                 "module growth per similarity threshold", fontsize=12)
    if len(blocks) < len(all_blocks):
        fig.text(0.5, 0.955, f"{len(blocks)} of the {len(all_blocks)} scanned thresholds, spread over the scan",
                 ha="center", fontsize=8, color="0.35")

    if not blocks:
        for axis in axes:
            axis.set_axis_off()
        axes[1].text(0.5, 0.5, "The file holds no rows: the scan had fewer than two genes.",
                     ha="center", va="center", transform=axes[1].transAxes)
    else:
        colors = plt.get_cmap("viridis")
        for index, block in enumerate(blocks):
            color = colors(index / max(1, len(blocks) - 1))
            clustered = [row[0] for row in block.rows]
            label = neighborhood_label(block)
            line, order = 1.2, 2
            if index == marked_index:
                color, line, order = SIGNIFICANT_COLOR, 3.0, 3
                label += f"  <- -n {marked:g}"
            axes[0].plot(clustered, [row[2] for row in block.rows], color=color,
                         linewidth=line, label=label, zorder=order)
            axes[1].plot(clustered, [row[4] for row in block.rows], color=color, linewidth=line, zorder=order)
            axes[2].plot(clustered, [row[3] for row in block.rows], color=color, linewidth=line, zorder=order)
        # The seeds placed so far do not depend on the threshold: one reference line.
        first = blocks[0]
        axes[2].plot([row[0] for row in first.rows], [row[1] for row in first.rows],
                     color="0.45", linestyle="--", linewidth=1.0,
                     label="seed genes clustered so far")
        axes[2].legend(loc="upper left", fontsize=8, frameon=False)
        titles = ["largest module size", "second largest module size",
                  "seed genes in the largest module"]
        zoom = scan_zoom(blocks, size, marked_index)
        for axis, title in zip(axes, titles):
            axis.set_ylabel(title)
            axis.set_ylim(bottom=0)
            axis.grid(True, color="0.9")
        if zoom is not None:
            axes[2].set_xlim(0, zoom)
            shown = [row for block in blocks for row in block.rows if row[0] <= zoom]
            for axis, column in zip(axes, (2, 4, 3)):
                axis.set_ylim(0, max([row[column] for row in shown] + [size]) * 1.08)
            axes[0].axhline(size, color="0.3", linestyle=":", linewidth=1.0)
            axes[0].text(zoom * 0.99, size, f"-s {size:g}", ha="right", va="bottom", fontsize=8, color="0.3")
        elif blocks and max(block.rows[-1][0] for block in blocks if block.rows) > 100:
            axes[2].set_xscale("log")
        axes[2].set_xlabel("clustered genes (genes placed, in order of importance)")
        legend_title = "similarity threshold"
        if any(block.neighborhoods for block in blocks):
            legend_title += "\n(neighborhood for -n)"
        fig.legend(*axes[0].get_legend_handles_labels(), loc="upper left",
                   bbox_to_anchor=(1 - (legend_inches + 0.1) / width, 0.93),
                   ncol=columns, fontsize=7, title=legend_title, title_fontsize=8,
                   frameon=False)
    return fig


def node_sizes(module, scores, top):
    """Marker areas in points^2, growing with the gene importance score.

    `top` is the highest score among all genes drawn, so sizes compare across
    panels; the square root keeps genes far below the seeds visible.
    """
    if scores is None:
        return [120.0] * len(module.genes)
    sizes = []
    for gene in module.genes:
        value = scores.get(gene)
        share = value / top if value is not None and value > 0 and top > 0 else 0.0
        sizes.append(25.0 + 375.0 * math.sqrt(share))
    return sizes


def layout(nx, graph):
    """Linked genes by a spring layout above, genes without a module edge in rows below."""
    linked = [g for g in graph if graph.degree(g) > 0]
    alone = [g for g in graph if graph.degree(g) == 0]
    positions = {}
    if linked:
        sub = graph.subgraph(linked)
        try:
            spring = nx.spring_layout(sub, seed=7, k=2.0 / math.sqrt(len(sub)), iterations=100)
        except ImportError:
            # Large graphs need scipy for the spring layout; a circle still shows them.
            spring = nx.circular_layout(sub)
        xs = [p[0] for p in spring.values()]
        ys = [p[1] for p in spring.values()]
        span_x = (max(xs) - min(xs)) or 1.0
        span_y = (max(ys) - min(ys)) or 1.0
        bottom = 0.3 if alone else 0.0
        for gene, (x, y) in spring.items():
            positions[gene] = ((x - min(xs)) / span_x,
                               bottom + (1 - bottom) * (y - min(ys)) / span_y)
    if alone:
        per_row = max(4, math.ceil(math.sqrt(len(alone) * 3)))
        rows = math.ceil(len(alone) / per_row)
        top = 0.15 if linked else 1.0
        for index, gene in enumerate(alone):
            row, column = divmod(index, per_row)
            x = (column + 0.5) / per_row
            y = top - (row * top / max(1, rows - 1) if rows > 1 else 0.0)
            positions[gene] = (x, y)
    return positions


def draw_modules(edge_path, member_path, importance_path, prefix, max_modules, chosen,
                 significance_path=None):
    modules = read_modules(edge_path, member_path)
    scores = read_importance(importance_path) if importance_path else None
    significance = None
    if significance_path:
        significance = read_significance(significance_path, modules, member_path)
    plt = load_matplotlib()
    try:
        import networkx as nx
    except ImportError:
        raise InputError("drawing modules needs python3-networkx (apt-get install python3-networkx)")

    total = len(modules)
    if chosen:
        known = {m.number for m in modules}
        missing = [n for n in chosen if n not in known]
        if missing:
            raise InputError(f"{member_path}: no module numbered "
                             f"{', '.join(str(n) for n in missing)}")
        modules = [m for m in modules if m.number in set(chosen)]
    shown = modules[:max_modules]
    top_score = 0.0
    if scores is not None:
        top_score = max([scores.get(g, 0.0) for m in shown for g in m.genes] + [0.0])
        unscored = sum(1 for m in shown for g in m.genes if g not in scores)
        if unscored:
            print(f"{importance_path}: {unscored} module genes have no score; they are "
                  f"drawn at the smallest size", file=sys.stderr)

    columns = min(4, max(1, len(shown)))
    rows = max(1, math.ceil(len(shown) / columns))
    panel = {0: 6.4, 1: 6.4, 2: 4.8}.get(len(shown), PANEL_INCHES)
    width, height = columns * panel, rows * panel + TITLE_INCHES
    fig = plt.figure(figsize=(width, height), dpi=DPI)
    heading = f"Modules of {clustering_name(member_path)}: {total} module{'s' if total != 1 else ''}"
    if len(shown) < len(modules):
        heading += f", the {len(shown)} largest shown"
    fig.text(0.5, 1 - 0.28 / height, heading, ha="center", va="center", fontsize=12)
    note = "orange: seed gene, blue: other gene"
    if scores is not None:
        note += "; node area grows with gene importance"
    if significance is not None:
        note += f"; red title: permutation p < {SIGNIFICANCE_LEVEL:g}"
    fig.text(0.5, 1 - 0.55 / height, note, ha="center", va="center", fontsize=8, color="0.3")

    if not shown:
        fig.text(0.5, 0.4, "No module holds two or more genes.", ha="center", va="center")
        print(f"{member_path}: no modules to draw", file=sys.stderr)
    top = 1 - TITLE_INCHES / height
    for index, module in enumerate(shown):
        row, column = divmod(index, columns)
        # Panel box in inches: 0.1 margin at the sides and bottom, 0.35 above for the title.
        axis = fig.add_axes([(column * panel + 0.1) / width,
                             top - ((row + 1) * panel - 0.1) / height,
                             (panel - 0.2) / width, (panel - 0.45) / height])
        draw_module_panel(nx, axis, module, scores, top_score,
                          significance.get(module.number) if significance is not None else None,
                          significance is not None)
    inputs = [edge_path, member_path] + [p for p in (importance_path, significance_path) if p]
    save(fig, prefix, inputs)


def format_p(value):
    if value is None:
        return "n/a"
    return f"{value:.1e}" if 0 < value < 0.001 else f"{value:.3g}"


def reported_p(row):
    """The p to read: the scan-adjusted one when the run chose its neighborhood (-n auto)."""
    return row.scan_adjusted_p if row.scan_adjusted_p is not None else row.permutation_p


def is_significant(row):
    return row is not None and reported_p(row) is not None \
        and reported_p(row) < SIGNIFICANCE_LEVEL


def labelled_genes(module, scores, most=LABELS_SHOWN):
    """The genes a drawing names: all in a small module, otherwise the `most` most important,
    seeds first (by name without scores), so that names do not cover each other."""
    if len(module.genes) <= LABEL_ALL_UP_TO:
        return list(module.genes)
    score = (lambda g: -(scores.get(g) or 0.0)) if scores is not None else (lambda g: 0.0)
    order = sorted(module.genes, key=lambda g: (g not in module.seeds, score(g), g))
    return order[:most]


def draw_readable_labels(nx, graph, positions, axis, genes):
    """Names on a light box, so a name stays legible over edges and other nodes."""
    nx.draw_networkx_labels(graph, positions, labels={g: g for g in genes}, ax=axis, font_size=7,
                            bbox={"boxstyle": "round,pad=0.15", "facecolor": "white", "edgecolor": "none",
                                  "alpha": 0.75})


def direction_rings(genes, directions):
    """Ring colours and widths of the nodes: red for a gene listed up, dark blue down, a thin
    grey line otherwise (and for every gene without directions)."""
    if not directions:
        return "0.2", 0.5
    rings = [UP_COLOR if directions.get(g) == "up" else DOWN_COLOR if directions.get(g) == "down" else "0.2"
             for g in genes]
    widths = [2.2 if g in directions else 0.5 for g in genes]
    return rings, widths


def draw_module_panel(nx, axis, module, scores, top_score, significance_row, with_significance,
                      directions=None):
    """Draws one module into `axis`; the picture command and the report share it.

    With a significance file, the title gets a second line with the permutation p, in
    red for a significant module, so such modules stand out among many panels.
    """
    axis.set_axis_off()
    graph = nx.Graph()
    graph.add_nodes_from(module.genes)
    graph.add_edges_from(module.edges)
    positions = layout(nx, graph)
    seeds = len(module.seeds)
    title = (f"module {module.number}: {len(module.genes)} genes, {seeds} "
             f"seed{'s' if seeds != 1 else ''}, {len(module.edges)} "
             f"edge{'s' if len(module.edges) != 1 else ''}")
    if module.cut_from is not None:
        title = f"module {module.number}: {len(module.genes)} of its {module.cut_from} genes"
    style = {}
    if with_significance:
        if significance_row is None:
            title += "\nnot in the significance file"
        else:
            title += (f"\npermutation p = {format_p(significance_row.permutation_p)}"
                      if significance_row.scan_adjusted_p is None
                      else f"\nscan-adjusted p = {format_p(significance_row.scan_adjusted_p)}")
            if is_significant(significance_row):
                title += f" (< {SIGNIFICANCE_LEVEL:g})"
                style = {"color": SIGNIFICANT_COLOR, "fontweight": "bold"}
    axis.set_title(title, fontsize=9, **style)
    nx.draw_networkx_edges(graph, positions, ax=axis, edge_color="0.65", width=0.8)
    colors = [SEED_COLOR if g in module.seeds else OTHER_COLOR for g in module.genes]
    rings, widths = direction_rings(module.genes, directions)
    nx.draw_networkx_nodes(graph, positions, ax=axis, nodelist=module.genes,
                           node_size=node_sizes(module, scores, top_score), node_color=colors,
                           edgecolors=rings, linewidths=widths)
    draw_readable_labels(nx, graph, positions, axis, labelled_genes(module, scores))
    axis.margins(0.12)


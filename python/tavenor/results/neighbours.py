"""One module with the network around it: its genes and their first neighbours outside it.

A module drawn alone hides how it sits in the network: whether seed genes lie just outside it,
and which genes tie it to the rest. draw_module_neighbours draws the module in the middle and
its first neighbours on a ring around it, each placed by the module genes it touches; seed genes
and the direction of change (from the gene list's signed weights) are marked on both.
"""

import math

from .formats import InputError
from .pictures import (DOWN_COLOR, DPI, OTHER_COLOR, SEED_COLOR, UP_COLOR, draw_readable_labels, format_p,
                       labelled_genes, load_matplotlib, reported_p, save)
from .run_files import direction_of

NEIGHBOURS_DRAWN = 40  # of a module's first neighbours, those with the most edges into it
NEIGHBOUR_COLOR = "#d9d9d9"
NEIGHBOUR_SEED_COLOR = "#f9cc9d"  # a seed gene outside the module: lighter orange


def module_neighbours(data, number, most=NEIGHBOURS_DRAWN):
    """(module, neighbours drawn, all first neighbours, edges among the genes drawn): the
    neighbours ordered by their edges into the module, then importance, then name."""
    module = next((m for m in data.modules if m.number == number), None)
    if module is None:
        raise InputError(f"{data.files.members}: no module numbered {number}")
    inside = set(module.genes)
    links = {}
    for (a, b) in data.network.edges:
        if (a in inside) != (b in inside):
            outside = b if a in inside else a
            links[outside] = links.get(outside, 0) + 1
    scores = data.scores or {}
    order = sorted(links, key=lambda g: (-links[g], -(scores.get(g) or 0.0), g))
    kept = order[:most]
    drawn = inside | set(kept)
    edges = [(a, b) for (a, b) in data.network.edges if a in drawn and b in drawn and (a in inside or b in inside)]
    return module, kept, len(order), edges, links


def inner_layout(nx, graph):
    """The module's own genes spread evenly: Kamada-Kawai on each connected part (it keeps
    a chain from folding onto itself), the parts side by side; a spring layout without scipy."""
    try:
        if nx.is_connected(graph):
            return nx.kamada_kawai_layout(graph)
        parts = sorted(nx.connected_components(graph), key=lambda c: (-len(c), sorted(c)))
        positions, offset = {}, 0.0
        for part in parts:
            sub = graph.subgraph(part)
            placed = nx.kamada_kawai_layout(sub) if len(sub) > 1 else {next(iter(part)): (0.0, 0.0)}
            scale = math.sqrt(len(sub))
            for gene, (x, y) in placed.items():
                positions[gene] = (offset + scale * x, scale * y)
            offset += 2 * scale + 0.5
        return positions
    except ImportError:
        return nx.spring_layout(graph, seed=7, k=2.5 / math.sqrt(len(graph)), iterations=200)


def neighbours_layout(nx, module, kept, edges):
    """The module by a spring layout inside the unit circle; each neighbour on a ring outside,
    at the mean angle of the module genes it touches, spread so that none overlap."""
    graph = nx.Graph()
    graph.add_nodes_from(module.genes)
    graph.add_edges_from((a, b) for a, b in edges if a in graph and b in graph)
    inner = inner_layout(nx, graph) if len(graph) > 1 else {module.genes[0]: (0.0, 0.0)}
    xs, ys = [p[0] for p in inner.values()], [p[1] for p in inner.values()]
    cx, cy = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2
    radius = max([math.hypot(x - cx, y - cy) for x, y in inner.values()] + [1e-9])
    positions = {g: ((x - cx) / radius, (y - cy) / radius) for g, (x, y) in inner.items()}
    touching = {g: [] for g in kept}
    for a, b in edges:
        if a in touching and b in positions:
            touching[a].append(b)
        elif b in touching and a in positions:
            touching[b].append(a)
    angles = {}
    for gene, genes in touching.items():
        x = sum(positions[g][0] for g in genes)
        y = sum(positions[g][1] for g in genes)
        angles[gene] = math.atan2(y, x) if (x or y) else 0.0
    ring = sorted(kept, key=lambda g: (angles[g], g))
    # Keep the order of the angles, spread evenly: the labels then never pile up.
    start = angles[ring[0]] if ring else 0.0
    for index, gene in enumerate(ring):
        angle = start + 2 * math.pi * index / len(ring)
        positions[gene] = (1.55 * math.cos(angle), 1.55 * math.sin(angle))
    return positions


def module_neighbours_figure(plt, nx, data, number, most=NEIGHBOURS_DRAWN):
    module, kept, total, edges, links = module_neighbours(data, number, most)
    positions = neighbours_layout(nx, module, kept, edges)
    graph = nx.Graph()
    graph.add_nodes_from(list(module.genes) + kept)
    graph.add_edges_from(edges)
    seeds = data.gene_list.seeds
    signed = getattr(data, "signed_weights", None)

    fig = plt.figure(figsize=(8.0, 8.6), dpi=DPI)
    axis = fig.add_axes([0.02, 0.06, 0.96, 0.84])
    axis.set_axis_off()
    inside = set(module.genes)
    inner_edges = [(a, b) for a, b in edges if a in inside and b in inside]
    outer_edges = [(a, b) for a, b in edges if not (a in inside and b in inside)]
    nx.draw_networkx_edges(graph, positions, edgelist=outer_edges, ax=axis, edge_color="0.82", width=0.6)
    nx.draw_networkx_edges(graph, positions, edgelist=inner_edges, ax=axis, edge_color="0.45", width=1.0)

    def rings(genes):
        if signed is None:
            return "0.25", 0.6
        colours = [UP_COLOR if direction_of(signed.get(g)) == "up" else
                   DOWN_COLOR if direction_of(signed.get(g)) == "down" else "0.25" for g in genes]
        return colours, [2.2 if direction_of(signed.get(g)) else 0.6 for g in genes]

    colours, widths = rings(kept)
    nx.draw_networkx_nodes(graph, positions, nodelist=kept, ax=axis, node_size=70,
                           node_color=[NEIGHBOUR_SEED_COLOR if g in seeds else NEIGHBOUR_COLOR for g in kept],
                           edgecolors=colours, linewidths=widths)
    colours, widths = rings(module.genes)
    nx.draw_networkx_nodes(graph, positions, nodelist=module.genes, ax=axis, node_size=170,
                           node_color=[SEED_COLOR if g in module.seeds else OTHER_COLOR for g in module.genes],
                           edgecolors=colours, linewidths=widths)
    draw_readable_labels(nx, graph, positions, axis, labelled_genes(module, data.scores))
    # The ring's names outside it, reading away from the middle.
    for gene in kept:
        x, y = positions[gene]
        angle = math.degrees(math.atan2(y, x))
        flip = abs(angle) > 90
        axis.text(x * 1.07, y * 1.07, gene, fontsize=6.5, rotation=angle - 180 if flip else angle,
                  rotation_mode="anchor", ha="right" if flip else "left", va="center",
                  color="#a04800" if gene in seeds else "0.2")
    axis.set_xlim(-2.2, 2.2)
    axis.set_ylim(-2.2, 2.2)
    axis.set_aspect("equal")

    row = data.significance.get(module.number) if data.significance is not None else None
    title = (f"Module {module.number} of job {data.files.job}: {len(module.genes)} genes, "
             f"{len(module.seeds)} seeds")
    if row is not None and reported_p(row) is not None:
        which = "scan-adjusted p" if row.scan_adjusted_p is not None else "permutation p"
        title += f", {which} {format_p(reported_p(row))}"
    outside_seeds = sum(1 for g in kept if g in seeds)
    subtitle = (f"its first neighbours: {total} genes outside it" + (
        f", the {len(kept)} with most edges into it drawn" if len(kept) < total else "")
        + f"; {outside_seeds} of those drawn {'is a seed gene' if outside_seeds == 1 else 'are seed genes'}")
    fig.text(0.5, 0.965, title, ha="center", fontsize=12)
    fig.text(0.5, 0.935, subtitle, ha="center", fontsize=9, color="0.3")
    key = "inside: orange seed, blue other; ring around: light orange seed, grey other"
    if signed is not None:
        key += "; red ring: listed up, blue ring: listed down"
    fig.text(0.5, 0.025, key, ha="center", fontsize=8, color="0.3")
    return fig


def write_module_neighbours(data, number, prefix, most=NEIGHBOURS_DRAWN):
    """Writes PREFIX.png and PREFIX.svg: module `number` of the run (a Run_data) and its first
    neighbours. Raises InputError for a module the run does not have or a missing library."""
    plt = load_matplotlib()
    try:
        import networkx as nx
    except ImportError:
        raise InputError("drawing a module needs python3-networkx (apt-get install python3-networkx)")
    if most < 0:
        raise InputError("--max-neighbours must be 0 or more")
    fig = module_neighbours_figure(plt, nx, data, number, most)
    save(fig, prefix, data.files.present() + [data.network_path, data.gene_list_path])
    plt.close(fig)


def draw_module_neighbours(job, module, output, network, gene_list, folder=".", clustering=None,
                           importance=None, max_neighbours=NEIGHBOURS_DRAWN):
    """Draws module `module` of a run's files and its first neighbours in the network.

    Parameters
    ----------
    job, folder, clustering : the run's job name (-j), the folder of its files and, when the job
        has several clusterings, which one ("30_0.1"), as tavenor-plot takes them.
    output : the prefix of the pictures written, OUTPUT.png and OUTPUT.svg.
    network, gene_list : the paths of the files the run was given (the gene list's signed
        weights give the direction of change).
    importance : the importance file, when not the run's own beside its module files.

    Raises tavenor.Error (InputError) for a module the run does not have, a file that does
    not read as its kind, or a missing drawing library.
    """
    from .run_files import Run_data, find_run_files
    files = find_run_files(job, folder, clustering, importance)
    write_module_neighbours(Run_data(files, network, gene_list, None), int(module), output, max_neighbours)

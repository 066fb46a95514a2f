"""The export of a run's modules for Cytoscape: GraphML and two TSV tables."""


import os

from .. import _core
from .formats import InputError


def export_cytoscape(data, prefix):
    """Writes PREFIX.graphml, PREFIX_nodes.tsv and PREFIX_edges.tsv through the core's writer.

    Nodes are the clustered genes; edges are the network's edges between them, both inside a
    module and between two modules, so a viewer can show how modules touch. GraphML keys
    carry their types (int, double, boolean), so Cytoscape and Gephi read numbers as numbers.
    """
    # The weight as listed, sign kept, and its direction when the list has signed weights.
    signed = getattr(data, "signed_weights", None)
    listed = signed if signed is not None else data.gene_list.weights
    clustered = data.gene_module
    scores = None
    if data.scores is not None:
        scores = {name(g): float(data.scores[g]) for g in clustered if data.scores.get(g) is not None}
    # Each module's top sets by p, as the report shows them.
    module_sets = None
    if data.gene_sets is not None:
        module_sets = {module: [name(row.gene_set) for row in rows] for module, rows in data.top_sets.items()}

    inputs = data.files.present() + [data.network_path, data.gene_list_path]
    targets = [f"{prefix}.graphml", f"{prefix}_nodes.tsv", f"{prefix}_edges.tsv"]
    check_targets(targets, inputs)
    try:
        _core.write_cytoscape_files(os.fsencode(prefix), data.network.handle,
                                    {name(g): m for g, m in clustered.items()}, {name(g) for g in data.seeds},
                                    {name(g): float(listed.get(g, 0.0)) for g in clustered}, signed is not None,
                                    scores, module_sets)
    except _core.Error as error:
        raise InputError(str(error)) from None
    print(f"wrote {targets[0]} ({len(clustered)} genes, {len(data.clustered_edges())} edges), {targets[1]} and "
          f"{targets[2]}")


def name(text):
    """A name as the core holds it: the bytes it was read from."""
    return text.encode("utf-8", "surrogateescape")


def write_text(path, text):
    with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as out:
        out.write(text)


def check_targets(targets, inputs):
    input_paths = {os.path.realpath(p) for p in inputs}
    for target in targets:
        directory = os.path.dirname(target) or "."
        if not os.path.isdir(directory):
            raise InputError(f"{target}: the output folder '{directory}' does not exist")
        if os.path.realpath(target) in input_paths:
            raise InputError(f"{target}: would overwrite an input file; choose another -o")


def write_atomically(target, write):
    """Writes through TARGET.partial, so a failed write leaves no half file under the name."""
    partial = f"{target}.partial"
    try:
        write(partial)
        os.replace(partial, target)
    except OSError as error:
        if os.path.exists(partial):
            os.remove(partial)
        raise InputError(f"{target}: cannot be written ({error.strerror})")


# ----------------------------------------------------------------------------

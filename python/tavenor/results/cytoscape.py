"""The export of a run's modules for Cytoscape: GraphML and two TSV tables."""


import html
import os
import re

from .formats import InputError
from .run_files import direction_of




def export_cytoscape(data, prefix):
    """Writes PREFIX.graphml, PREFIX_nodes.tsv and PREFIX_edges.tsv.

    Nodes are the clustered genes; edges are the network's edges between them, both inside a
    module and between two modules, so a viewer can show how modules touch. GraphML keys
    carry their types (int, double, boolean), so Cytoscape and Gephi read numbers as numbers.
    """
    nodes = sorted(data.gene_module.items(), key=lambda item: (item[1], item[0]))
    edges = data.clustered_edges()
    scored = data.scores is not None
    with_sets = data.gene_sets is not None
    # The weight as listed, sign kept, and its direction when the list has signed weights.
    signed = getattr(data, "signed_weights", None)

    def initial_weight(gene):
        if signed is not None:
            return float(signed.get(gene, 0.0))
        return float(data.gene_list.weights.get(gene, 0.0))

    def node_values(gene, module):
        score = data.scores.get(gene) if scored else None
        return {"label": gene, "module": module, "seed": gene in data.seeds,
                "initial_weight": initial_weight(gene),
                "direction": direction_of(initial_weight(gene)) if signed is not None else None,
                "importance": None if score is None else float(score),
                "gene_sets": top_sets(module) if with_sets else None}

    def top_sets(module):
        # The module's top sets by p, as the report shows them; no data for a module without one.
        return "; ".join(row.gene_set for row in data.top_sets.get(module, [])) or None

    def edge_values(weight, module_a, module_b):
        inside = module_a == module_b
        return {"weight": float(weight), "inside_module": inside,
                "module": module_a if inside else None,
                "source_module": module_a, "target_module": module_b}

    node_keys = [("label", "string"), ("module", "int"), ("seed", "boolean"),
                 ("initial_weight", "double")] + ([("direction", "string")] if signed is not None else []) + (
                     [("importance", "double")] if scored else []) + (
                     [("gene_sets", "string")] if with_sets else [])
    edge_keys = [("weight", "double"), ("inside_module", "boolean"), ("module", "int"),
                 ("source_module", "int"), ("target_module", "int")]

    graphml = ['<?xml version="1.0" encoding="UTF-8"?>',
               '<graphml xmlns="http://graphml.graphdrawing.org/xmlns" '
               'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
               'xsi:schemaLocation="http://graphml.graphdrawing.org/xmlns '
               'http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd">']
    # Key ids must be unique over the document, and nodes and edges both have a module.
    for kind, keys in (("node", node_keys), ("edge", edge_keys)):
        for name, type_name in keys:
            graphml.append(f'  <key id="{kind[0]}_{name}" for="{kind}" attr.name="{name}" '
                           f'attr.type="{type_name}"/>')
    graphml.append('  <graph id="modules" edgedefault="undirected">')
    for gene, module in nodes:
        graphml.append(f"    <node id={xml_attribute(gene)}>")
        graphml += graphml_data("n", node_values(gene, module))
        graphml.append("    </node>")
    for a, b, weight, module_a, module_b in edges:
        graphml.append(f"    <edge source={xml_attribute(a)} target={xml_attribute(b)}>")
        graphml += graphml_data("e", edge_values(weight, module_a, module_b))
        graphml.append("    </edge>")
    graphml += ["  </graph>", "</graphml>", ""]

    def node_rows():
        yield [name for name, _ in node_keys[1:]]
        for gene, module in nodes:
            values = node_values(gene, module)
            yield [gene] + [table_text(values[name]) for name, _ in node_keys[1:]]

    def edge_rows():
        yield ["GeneA", "GeneB"] + [name for name, _ in edge_keys]
        for a, b, weight, module_a, module_b in edges:
            values = edge_values(weight, module_a, module_b)
            yield [a, b] + [table_text(values[name]) for name, _ in edge_keys]

    inputs = data.files.present() + [data.network_path, data.gene_list_path]
    targets = [f"{prefix}.graphml", f"{prefix}_nodes.tsv", f"{prefix}_edges.tsv"]
    check_targets(targets, inputs)
    texts = ["\n".join(graphml)]
    for rows in (node_rows(), edge_rows()):
        rows = list(rows)
        rows[0] = (["Gene"] if rows[0][0] != "GeneA" else []) + rows[0]
        texts.append("".join("\t".join(row) + "\n" for row in rows))
    for target, text in zip(targets, texts):
        write_atomically(target, lambda path: write_text(path, text))
    print(f"wrote {targets[0]} ({len(nodes)} genes, {len(edges)} edges), {targets[1]} and "
          f"{targets[2]}")


# XML 1.0 cannot hold most control characters, not even escaped; Tavenor's names are bytes
# and may contain them, so they become U+FFFD in the GraphML file (the TSV tables keep them).
XML_FORBIDDEN = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


def xml_text(value):
    return html.escape(XML_FORBIDDEN.sub("\ufffd", value), quote=False)


def xml_attribute(value):
    return '"' + html.escape(XML_FORBIDDEN.sub("\ufffd", value), quote=True) + '"'


def table_text(value):
    """A value as GraphML data and TSV cells write it; None is an empty cell."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value)
    return str(value)


def graphml_data(kind, values):
    """<data> lines of the values that are known; an unknown value has no line."""
    return [f'      <data key="{kind}_{name}">{xml_text(table_text(value))}</data>'
            for name, value in values.items() if value is not None]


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

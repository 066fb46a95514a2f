"""The HTML report of a run: one self-contained file, found from the run's files by job name."""


import glob
import html
import io
import os
import re
import sys

import numpy
import scipy.sparse

from . import _core
from .cytoscape import check_targets, write_atomically, write_text
from .formats import FORMATS, InputError, parse, read_lines
from .network import read_gene_list, read_network
from .pictures import (DPI, SIGNIFICANCE_LEVEL, SIGNIFICANT_COLOR, Module_result, draw_module_panel,
                       format_p, is_significant, load_matplotlib, neighborhood_figure, read_importance,
                       read_modules, read_neighborhood, read_significance)


EXIT_INPUT_ERROR = 2

# ----------------------------------------------------------------------------
# The run's input files, read by the program's own readers: the report and the export count
# genes and seeds and weigh edges exactly as the run did.


class Network_input:
    def __init__(self, network):
        self.genes = set(network.genes)
        upper = scipy.sparse.triu(network.adjacency, k=1).tocoo()
        names = network.genes
        # (gene, gene) in name order -> weight, as the run kept it
        self.edges = {(names[a], names[b]): float(w) for a, b, w in zip(upper.row, upper.col, upper.data)}


def read_network_input(path):
    try:
        return Network_input(read_network(path))
    except _core.Error as error:
        raise InputError(f"{path}: {error}") from None


class Gene_list_input:
    def __init__(self, weights):
        self.weights = dict(zip(weights.index, weights.to_numpy()))  # gene -> absolute weight
        self.seeds = set(weights.attrs["seeds"])
        self.weighted = bool(numpy.any(weights.to_numpy() != 1.0))


def read_gene_list_input(path, weight_threshold=None):
    """`weight_threshold` is the run's -w; None when the run had none."""
    try:
        return Gene_list_input(read_gene_list(path, weight_threshold))
    except _core.Error as error:
        raise InputError(f"{path}: {error}") from None

NEIGHBORHOOD_COLUMNS = FORMATS["neighborhood"].names
EDGE_COLUMNS = FORMATS["modules"].names
MEMBER_COLUMNS = FORMATS["genes"].names
IMPORTANCE_COLUMNS = FORMATS["gene_importance"].names
SIGNIFICANCE_COLUMNS = FORMATS["significance"].names
TOP_GENE_SETS = 3  # per module, under its picture and in the Cytoscape export

def read_parameters(path):
    """The (name, value) pairs of the parameter block that begins JOB_clusters_S_N.txt."""
    lines = read_lines(path, "a module list file (JOB_clusters_S_N.txt)")
    if not lines or not lines[0].startswith("The parameters used"):
        raise InputError(f"{path}: line 1: does not begin with the parameter block of a "
                         f"module list file (JOB_clusters_S_N.txt)")
    parameters = []
    for number, line in enumerate(lines[1:], start=2):
        line = line.rstrip("\r")
        if line.strip() == "Modules:":
            return parameters
        name, colon, value = line.partition(":")
        if not colon:
            raise InputError(f"{path}: line {number}: '{line}' is not a 'name: value' line")
        parameters.append((name.strip(), value.strip()))
    raise InputError(f"{path}: the parameter block does not end with a 'Modules:' line")


# ----------------------------------------------------------------------------

# Identifier check: the list and the network must name genes alike, and when they do
# not, the run only shows it as a long list of seed genes missing from the network.

ENTREZ = re.compile(r"[0-9]+")
# ENSG for human, ENSMUSG and the like for other species, with an optional version.
ENSEMBL = re.compile(r"ENS[A-Z]*G[0-9]{6,}(\.[0-9]+)?", re.IGNORECASE)
VERSION = re.compile(r"\.[0-9]+$")
KIND_NAMES = {"symbol": "gene symbols", "entrez": "Entrez IDs", "ensembl": "Ensembl gene IDs"}
MOSTLY = 0.8  # share of names that gives a side its kind; below it the side is mixed
MANY_MISSING = 0.5  # below this share, missing genes of the network's kind read as genes it lacks


def identifier_kind(name):
    if ENTREZ.fullmatch(name):
        return "entrez"
    if ENSEMBL.fullmatch(name):
        return "ensembl"
    return "symbol"


def describe_names(names):
    """How a set of gene names looks, e.g. 'Entrez IDs' or 'a mix of gene symbols and
    Entrez IDs'; Ensembl IDs say whether they carry version suffixes."""
    counts = {}
    for name in names:
        kind = identifier_kind(name)
        counts[kind] = counts.get(kind, 0) + 1
    if not counts:
        return "empty", "no names"
    ranked = sorted(counts, key=lambda k: (-counts[k], k))
    kind = ranked[0]
    if counts[kind] < MOSTLY * len(names):
        return "mixed", "a mix of " + " and ".join(KIND_NAMES[k] for k in ranked[:2])
    words = KIND_NAMES[kind]
    if kind == "ensembl":
        ensembl = [n for n in names if identifier_kind(n) == "ensembl"]
        versioned = sum(1 for n in ensembl if VERSION.search(n))
        if versioned >= len(ensembl) / 2:
            words += " with version suffixes"
        elif versioned:
            words += " (some with version suffixes)"
    return kind, words


def versioned_share(names):
    ensembl = [n for n in names if identifier_kind(n) == "ensembl"]
    if not ensembl:
        return 0.0
    return sum(1 for n in ensembl if VERSION.search(n)) / len(ensembl)


class Identifier_check:
    """The verdict of check_identifiers: `level` is 'ok', 'warning' or 'problem';
    `headline` and `advice` are sentences for the user."""

    def __init__(self):
        self.level = "ok"
        self.headline = ""
        self.advice = []
        self.listed = 0
        self.missing = []
        self.list_kind = ""
        self.network_kind = ""
        self.case_fixes = 0
        self.version_fixes = 0


def example_pairs(missing, network_genes, key, count=3):
    """Up to `count` 'listed vs network' name pairs that `key` makes equal."""
    by_key = {}
    for gene in sorted(network_genes):
        by_key.setdefault(key(gene), gene)
    pairs = []
    for gene in missing:
        match = by_key.get(key(gene))
        if match is not None:
            pairs.append(f"{gene} vs {match}")
            if len(pairs) == count:
                break
    return pairs


def share_of(part, whole, verb=None):
    """'3 of the 12 missing genes', 'the missing gene', 'all 4 missing genes'."""
    if whole == 1:
        text = "the missing gene"
    elif part == whole:
        text = "both missing genes" if whole == 2 else f"all {whole} missing genes"
    else:
        text = f"{part} of the {whole} missing genes"
    if verb:
        text += " " + (verb if part != 1 or whole == 1 else {"are": "is"}.get(verb, verb))
    return text[0].upper() + text[1:] if verb else text


def check_identifiers(listed_genes, network_genes):
    """Compares the names of the gene list with those of the network.

    `listed_genes` is in list order (the examples follow it), `network_genes` a set.
    Says how many listed genes the network lacks and, when few match, why: the two sides
    use different kinds of identifiers, Ensembl version suffixes on one side only, or a
    different case, with the number that would match after each fix.
    """
    check = Identifier_check()
    listed = list(dict.fromkeys(listed_genes))
    check.listed = len(listed)
    check.missing = [g for g in listed if g not in network_genes]
    list_kind, check.list_kind = describe_names(listed)
    network_kind, check.network_kind = describe_names(network_genes)
    missing = len(check.missing)

    upper_network = {g.upper() for g in network_genes}
    check.case_fixes = sum(1 for g in check.missing if g.upper() in upper_network)
    unversioned_network = {VERSION.sub("", g) for g in network_genes
                           if identifier_kind(g) == "ensembl"}
    check.version_fixes = sum(1 for g in check.missing if identifier_kind(g) == "ensembl"
                              and VERSION.sub("", g) in unversioned_network)

    if not listed:
        check.level = "problem"
        check.headline = "The gene list names no gene."
        return check
    if missing == 0:
        check.headline = (f"All {len(listed)} listed genes are in the network."
                          if len(listed) > 1 else "The listed gene is in the network.")
        return check
    if missing == len(listed):
        check.headline = (f"None of the {len(listed)} listed genes is in the network"
                          if len(listed) > 1 else "The listed gene is not in the network")
    else:
        check.headline = (f"{missing} of {len(listed)} listed genes "
                          f"{'are' if missing != 1 else 'is'} not in the network")
    kinds_differ = list_kind != network_kind and "mixed" not in (list_kind, network_kind)
    if kinds_differ:
        check.headline += (f"; the list looks like {check.list_kind} and the network like "
                           f"{check.network_kind}")
    elif "mixed" in (list_kind, network_kind) and list_kind != network_kind:
        check.headline += (f"; the list holds {check.list_kind} and the network "
                           f"{check.network_kind}")
    check.headline += "."

    if check.version_fixes:
        list_versioned = versioned_share(listed) >= 0.5
        network_versioned = versioned_share(network_genes) >= 0.5
        if list_versioned and not network_versioned:
            where = "The list's Ensembl IDs carry version suffixes and the network's do not"
        elif network_versioned and not list_versioned:
            where = "The network's Ensembl IDs carry version suffixes and the list's do not"
        else:
            where = "The Ensembl version suffixes differ between the list and the network"
        pairs = example_pairs(check.missing, network_genes, lambda g: VERSION.sub("", g))
        check.advice.append(
            f"{where} ({', '.join(pairs)}): {share_of(check.version_fixes, missing)} "
            f"would match without the version suffixes. Remove the suffixes (the part "
            f"from the dot) on both sides.")
    if check.case_fixes:
        pairs = example_pairs(check.missing, network_genes, str.upper)
        check.advice.append(
            f"The names differ in case ({', '.join(pairs)}): "
            f"{share_of(check.case_fixes, missing)} would match ignoring case. Tavenor "
            f"compares names exactly, so write both files in the same case.")
    if not kinds_differ:
        network_kinds = {identifier_kind(g) for g in network_genes}
        foreign = {}
        for gene in check.missing:
            kind = identifier_kind(gene)
            if kind not in network_kinds:
                foreign[kind] = foreign.get(kind, 0) + 1
        for kind, count in sorted(foreign.items()):
            check.advice.append(
                f"{share_of(count, missing, 'are')} {KIND_NAMES[kind]}, which the network "
                f"does not use at all.")
    if kinds_differ:
        check.advice.append(
            f"Convert the list to {KIND_NAMES.get(network_kind, network_kind)} (or the network "
            f"to {KIND_NAMES.get(list_kind, list_kind)}) with a gene identifier table before "
            f"running Tavenor.")

    fixable = check.case_fixes or check.version_fixes or len(check.advice) > 0
    if kinds_differ or fixable or missing >= MANY_MISSING * len(listed):
        check.level = "problem"
    else:
        check.level = "warning"
    if not check.advice:
        if check.level == "warning":
            check.advice.append(
                "The missing names look like the network's, so these are probably genes the "
                "network lacks; the run went on without them.")
        else:
            check.advice.append(
                "The missing names look like the network's; check that both files come from "
                "the same organism and identifier version.")
    return check


# ----------------------------------------------------------------------------
# Drawing


# ----------------------------------------------------------------------------
# A run's files, found by job name


class Run_files:
    """The result files of one clustering of a job, and what the run read."""

    def __init__(self):
        self.job = ""
        self.size = ""
        self.neighborhood = ""
        self.members = None
        self.edges = None
        self.clusters = None  # optional, as are the ones below
        self.importance = None
        self.scan = None
        self.significance = None
        self.significance_scan = None
        self.gene_sets = None
        self.console = None

    def present(self):
        return [p for p in (self.members, self.edges, self.clusters, self.importance, self.scan,
                            self.significance, self.significance_scan, self.gene_sets, self.console) if p]


def find_run_files(job, directory, clustering, importance=None, console=None):
    """Finds DIR/JOB_genes_S_N.txt and its companions.

    A job with several clusterings (runs with other -s or -n) needs `clustering`, given as
    S_N the way the file names end (30_0.1). The importance file is the one named after the
    run's restart probability when several are there.
    """
    files = Run_files()
    files.job = job
    prefix = os.path.join(directory, job)
    found = {}
    pattern = re.compile(re.escape(os.path.basename(prefix)) + r"_genes_([^_]+)_([^_]+)\.txt")
    for path in glob.glob(glob.escape(prefix) + "_genes_*_*.txt"):
        match = pattern.fullmatch(os.path.basename(path))
        if match:
            found[f"{match.group(1)}_{match.group(2)}"] = (path, match.group(1), match.group(2))
    if not found:
        raise InputError(f"{prefix}_genes_S_N.txt: no such file; is the job name right, and did "
                         f"the run cluster (-C)?")
    if clustering is None:
        if len(found) > 1:
            raise InputError(f"{directory}: job {job} has {len(found)} clusterings "
                             f"({', '.join(sorted(found))}); choose one with --clustering")
        clustering = next(iter(found))
    if clustering not in found:
        raise InputError(f"{prefix}_genes_{clustering}.txt: no such file; this job's clusterings "
                         f"are {', '.join(sorted(found))}")
    files.members, files.size, files.neighborhood = found[clustering]
    files.edges = f"{prefix}_modules_{clustering}.txt"
    if not os.path.isfile(files.edges):
        raise InputError(f"{files.edges}: no such file (it belongs with {files.members})")

    def optional(path):
        return path if os.path.isfile(path) else None

    files.clusters = optional(f"{prefix}_clusters_{clustering}.txt")
    files.scan = optional(f"{prefix}_neighborhood.txt")
    files.significance = optional(f"{prefix}_significance_{clustering}.txt")
    files.significance_scan = optional(f"{prefix}_significance_scan_{files.size}.txt")
    files.gene_sets = optional(f"{prefix}_gene_sets_{clustering}.txt")
    files.console = console if console else optional(os.path.join(directory, "console.txt"))
    if importance:
        files.importance = importance
    else:
        scores = sorted(glob.glob(glob.escape(prefix) + "_gene_importance_*.txt"))
        restart = None
        if files.clusters:
            restart = dict(read_parameters(files.clusters)).get("restart_prob")
        named = f"{prefix}_gene_importance_{restart}.txt"
        if named in scores:
            files.importance = named
        elif len(scores) == 1:
            files.importance = scores[0]
    return files


class Run_data:
    """Everything the report and the export show, read from one run's files."""

    def __init__(self, files, network_path, gene_list_path, weight_threshold):
        self.files = files
        self.network_path = network_path
        self.gene_list_path = gene_list_path
        self.network = read_network_input(network_path)
        self.gene_list = read_gene_list_input(gene_list_path, weight_threshold)
        self.modules = read_modules(files.edges, files.members)
        self.parameters = read_parameters(files.clusters) if files.clusters else []
        self.scores = read_importance(files.importance) if files.importance else None
        self.significance = (read_significance(files.significance, self.modules, files.members)
                             if files.significance else None)
        self.significance_scan = (parse("significance_scan", files.significance_scan)
                                  if files.significance_scan else None)
        self.gene_sets = parse("gene_sets", files.gene_sets) if files.gene_sets else None
        # The file lists a module's sets by ascending p: its first three are its top sets.
        self.top_sets = {}
        if self.gene_sets is not None:
            known = {m.number for m in self.modules}
            for line, row in enumerate(self.gene_sets.itertuples(index=False), start=2):
                if row.Module not in known:
                    raise InputError(f"{files.gene_sets}: line {line}: module {row.Module} is not in "
                                     f"{files.members}; are both files from the same run?")
                top = self.top_sets.setdefault(row.Module, [])
                if len(top) < TOP_GENE_SETS:
                    top.append(row)
        self.gene_module = {g: m.number for m in self.modules for g in m.genes}
        self.seeds = {g for m in self.modules for g in m.seeds}
        strange = sorted(g for g in self.gene_module if g not in self.network.genes)
        if strange:
            raise InputError(f"{files.members}: gene '{strange[0]}' is not in {network_path}; "
                             f"is this the network the run used?")

    def clustered_edges(self):
        """Network edges between clustered genes: (a, b, weight, module of a, module of b)."""
        module = self.gene_module
        return [(a, b, weight, module[a], module[b])
                for (a, b), weight in sorted(self.network.edges.items())
                if a in module and b in module]


# ----------------------------------------------------------------------------
# Cytoscape export

# HTML report: one self-contained file (inline SVG, CSS and script, nothing fetched)

REPORT_MODULES_DRAWN = 12
REPORT_GENES_DRAWN = 300  # per module picture
REPORT_GENE_ROWS = 5000  # clustered genes beyond this are left to the result files
REPORT_MODULE_ROWS = 2000
REPORT_MISSING_SHOWN = 50

REPORT_STYLE = """
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:0 auto;
  max-width:1200px;padding:0 1.5em 3em;color:#222;line-height:1.4}
h1{margin:.8em 0 .1em;font-size:1.6em}h2{margin-top:1.6em;border-bottom:1px solid #ddd}
.sub{color:#666;margin-top:0}nav a{margin-right:1em}
code,pre{font-family:"DejaVu Sans Mono",Menlo,Consolas,monospace;font-size:.9em}
pre{background:#f6f6f6;padding:.7em 1em;overflow-x:auto;border-radius:4px}
.check{padding:.6em 1em;border-left:6px solid;border-radius:4px}
.check.ok{border-color:#2e8b57;background:#eef8f1}.check.warning{border-color:#e0a000;
  background:#fff8e5}.check.problem{border-color:#c0392b;background:#fdeeee}
.check .headline{font-weight:600;font-size:1.05em}
.columns{display:flex;flex-wrap:wrap;gap:2em}.columns>div{flex:1 1 320px}
table{border-collapse:collapse;font-size:.9em;margin:.5em 0}
th,td{padding:.25em .6em;border-bottom:1px solid #e4e4e4;text-align:left;vertical-align:top}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
table.sortable th{cursor:pointer;user-select:none;background:#f3f3f3;position:sticky;top:0}
table.sortable th:after{content:" \\2195";color:#aaa}
table.sortable th[aria-sort=ascending]:after{content:" \\2191";color:#333}
table.sortable th[aria-sort=descending]:after{content:" \\2193";color:#333}
tr.significant td:first-child{border-left:4px solid #c0392b}
.scroll{max-height:36em;overflow:auto;border:1px solid #e4e4e4}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(340px,1fr));gap:1em}
figure{margin:0;border:1px solid #e4e4e4;border-radius:4px;padding:.3em}
figure svg,.wide svg{width:100%;height:auto;display:block}
figcaption{font-size:.85em;color:#444;padding:.2em .4em}
figure.significant{border-color:#c0392b;box-shadow:0 0 0 1px #c0392b}
.seed{color:#c25f00;font-weight:600}.note{color:#666;font-size:.9em}
.wide{max-width:760px}
"""

# Sorts a table on a click (or Enter) on its header: numbers by value when the header says
# data-type="number", text otherwise; empty values always last; equal keys keep the table's
# first order, so sorting one column after another stays predictable.
REPORT_SCRIPT = """
(function () {
  function key(cell, numeric) {
    var text = cell.hasAttribute('data-value') ? cell.getAttribute('data-value') : cell.textContent;
    if (!numeric) return text === '' ? null : text.toLowerCase();
    var value = parseFloat(text);
    return isNaN(value) ? null : value;
  }
  function sortBy(table, th, column) {
    var numeric = th.getAttribute('data-type') === 'number';
    var ascending = th.getAttribute('aria-sort') !== 'ascending';
    Array.prototype.forEach.call(th.parentNode.cells, function (h) {
      h.removeAttribute('aria-sort');
    });
    th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a.cells[column], numeric), y = key(b.cells[column], numeric);
      if (x === null || y === null) {
        if (x === null && y === null) {
          return a.getAttribute('data-order') - b.getAttribute('data-order');
        }
        return x === null ? 1 : -1;
      }
      var order = x < y ? -1 : x > y ? 1 : 0;
      if (!ascending) order = -order;
      return order || a.getAttribute('data-order') - b.getAttribute('data-order');
    });
    rows.forEach(function (row) { body.appendChild(row); });
  }
  Array.prototype.forEach.call(document.querySelectorAll('table.sortable'), function (table) {
    Array.prototype.forEach.call(table.tBodies[0].rows, function (row, index) {
      row.setAttribute('data-order', index);
    });
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, column) {
      th.tabIndex = 0;
      th.addEventListener('click', function () { sortBy(table, th, column); });
      th.addEventListener('keydown', function (event) {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          sortBy(table, th, column);
        }
      });
    });
  });
  document.body.setAttribute('data-ready', 'yes');
})();
"""

# Installed first in <head>, so an error anywhere in the page is kept where a reader (or
# the browser test) can see it.
REPORT_ERROR_HOOK = """
window.reportErrors = [];
window.addEventListener('error', function (event) {
  window.reportErrors.push(String(event.message));
});
"""


def esc(text):
    return html.escape(str(text), quote=True)


def svg_inline(plt, fig, name):
    """The figure as an <svg> element to put into the page.

    Every id gets the figure's name in front, because matplotlib numbers ids alike in every
    figure and one page must not hold an id twice.
    """
    buffer = io.StringIO()
    fig.savefig(buffer, format="svg", dpi=DPI, metadata={"Date": None})
    plt.close(fig)
    text = buffer.getvalue()
    text = text[text.index("<svg"):]
    text = re.sub(r'\bid="([^"]+)"', lambda m: f'id="{name}-{m.group(1)}"', text)
    text = re.sub(r'url\(#([^)]+)\)', lambda m: f'url(#{name}-{m.group(1)})', text)
    text = re.sub(r'href="#([^"]+)"', lambda m: f'href="#{name}-{m.group(1)}"', text)
    return text


def number_cell(value, digits=6, data=None):
    if value is None:
        return '<td class="n"></td>'
    shown = f"{value:.{digits}g}" if isinstance(value, float) else str(value)
    raw = data if data is not None else repr(value)
    return f'<td class="n" data-value="{esc(raw)}">{esc(shown)}</td>'


def p_cell(value):
    if value is None:
        return '<td class="n"></td>'
    return f'<td class="n" data-value="{esc(repr(value))}">{esc(format_p(value))}</td>'


def report_summary_lines(data):
    """The counts Tavenor prints on its console, computed again from the input files."""
    found = sum(1 for g in data.gene_list.seeds if g in data.network.genes)
    return [
        f"There are {len(data.network.genes)} genes in the network.",
        f"There are {len(data.network.edges)} edges in the network!",
        f"There are {len(data.gene_list.seeds)} seed genes in the initial seed gene list!",
        f"Filtered with the gene network, there are {found} seed genes!",
        f"There are {len(data.modules)} gene modules in total",
    ]


def identifier_section(data, check):
    parts = [f'<section id="identifiers" class="check {check.level}">',
             "<h2>Gene identifiers</h2>",
             f'<p class="headline">{esc(check.headline)}</p>']
    parts += [f"<p>{esc(line)}</p>" for line in check.advice]
    parts.append(f'<p class="note">The list holds {esc(check.list_kind)}; the network '
                 f'holds {esc(check.network_kind)}.</p>')
    if check.missing:
        shown = check.missing[:REPORT_MISSING_SHOWN]
        more = len(check.missing) - len(shown)
        parts.append(f"<details><summary>Listed genes not in the network ({len(check.missing)})"
                     f"</summary><p><code>{esc(', '.join(shown))}</code>"
                     + (f" and {more} more" if more > 0 else "") + "</p></details>")
    parts.append("</section>")
    return "\n".join(parts)


def drawable_part(module, scores):
    """The module itself, or for a very large one its most important genes (seeds first
    without scores): thousands of nodes would make the page heavy and the picture a blot."""
    if len(module.genes) <= REPORT_GENES_DRAWN:
        return module
    if scores is not None:
        order = sorted(module.genes, key=lambda g: (-scores.get(g, 0.0), g))
    else:
        order = sorted(module.genes, key=lambda g: (g not in module.seeds, g))
    kept = set(order[:REPORT_GENES_DRAWN])
    part = Module_result(module.number)
    part.genes = [g for g in module.genes if g in kept]
    part.seeds = module.seeds & kept
    part.edges = [(a, b) for a, b in module.edges if a in kept and b in kept]
    part.cut_from = len(module.genes)
    return part


def module_caption(module, row):
    seeds = len(module.seeds)
    text = (f"<b>Module {module.number}</b>: {len(module.genes)} genes, {seeds} "
            f"seed{'s' if seeds != 1 else ''}, seed fraction "
            f"{seeds / len(module.genes):.3g}")
    if len(module.genes) > REPORT_GENES_DRAWN:
        text += f" (the {REPORT_GENES_DRAWN} most important genes drawn)"
    if row is not None:
        text += (f"; hypergeometric p {esc(format_p(row.hypergeometric_p))}, q "
                 f"{esc(format_p(row.q_value))}, permutation p "
                 f"{esc(format_p(row.permutation_p))}")
        if is_significant(row):
            text += f' <b style="color:{SIGNIFICANT_COLOR}">significant</b>'
    return text


def modules_table(data, drawn):
    significance = data.significance
    heads = [("Module", "number"), ("Genes", "number"), ("Seed genes", "number"),
             ("Seed fraction", "number"), ("Edges inside", "number")]
    if significance is not None:
        heads += [("Expected seeds", "number"), ("Hypergeometric p", "number"),
                  ("q", "number"), ("Permutation p", "number"), ("Permutations", "number")]
    heads += [("Top genes", "text")]
    rows = []
    for module in data.modules[:REPORT_MODULE_ROWS]:
        row = significance.get(module.number) if significance is not None else None
        if data.scores is not None:
            top = sorted(module.genes, key=lambda g: (-data.scores.get(g, 0.0), g))[:5]
        else:
            top = sorted(module.seeds)[:5] or module.genes[:5]
        names = ", ".join(f'<span class="seed">{esc(g)}</span>' if g in module.seeds else esc(g)
                          for g in top)
        number = (f'<a href="#module-{module.number}">{module.number}</a>'
                  if module.number in drawn else str(module.number))
        cells = [f'<td class="n" data-value="{module.number}">{number}</td>',
                 number_cell(len(module.genes)), number_cell(len(module.seeds)),
                 number_cell(len(module.seeds) / len(module.genes), 3),
                 number_cell(len(module.edges))]
        if significance is not None:
            if row is None:
                cells += ['<td class="n"></td>'] * 5
            else:
                cells += [number_cell(row.expected, 3), p_cell(row.hypergeometric_p),
                          p_cell(row.q_value), p_cell(row.permutation_p),
                          number_cell(row.permutations)]
        cells.append(f"<td>{names}</td>")
        css = ' class="significant"' if is_significant(row) else ""
        rows.append(f"<tr{css}>" + "".join(cells) + "</tr>")
    head = "".join(f'<th data-type="{kind}"{" class=n" if kind == "number" else ""}>'
                   f'{esc(name)}</th>' for name, kind in heads)
    table = (f'<div class="scroll"><table id="modules-table" class="sortable"><thead><tr>{head}'
             f'</tr></thead><tbody>\n' + "\n".join(rows) + "\n</tbody></table></div>")
    if len(data.modules) > REPORT_MODULE_ROWS:
        table += (f'<p class="note">The {REPORT_MODULE_ROWS} largest of {len(data.modules)} '
                  f'modules are listed; all are in {esc(data.files.members)}.</p>')
    return table


def top_sets_caption(data, module):
    top = data.top_sets.get(module)
    if not top:
        return ""
    return ('<br><span class="gene-sets">Top gene sets: ' + "; ".join(
        f"{esc(row.gene_set)} (overlap {row.overlap}, q {esc(format_p(row.q_value))})" for row in top)
        + "</span>")


def sortable_table(table_id, heads, rows):
    head = "".join(f'<th data-type="{kind}"{" class=n" if kind == "number" else ""}>'
                   f'{esc(name)}</th>' for name, kind in heads)
    return (f'<div class="scroll"><table id="{table_id}" class="sortable"><thead><tr>{head}'
            f'</tr></thead><tbody>\n' + "\n".join(rows) + "\n</tbody></table></div>")


def gene_sets_table(data):
    heads = [("Module", "number"), ("Gene set", "text"), ("Description", "text"),
             ("Module genes in universe", "number"), ("Set genes in network", "number"),
             ("Overlap", "number"), ("Expected overlap", "number"), ("Fold enrichment", "number"),
             ("Hypergeometric p", "number"), ("q", "number"), ("Overlap genes", "text")]
    rows = []
    for row in data.gene_sets.itertuples(index=False):
        rows.append("<tr>" + "".join([
            number_cell(row.Module), f"<td>{esc(row.gene_set)}</td>", f"<td>{esc(row.description)}</td>",
            number_cell(row.module_genes_in_universe), number_cell(row.set_genes_in_network),
            number_cell(row.overlap), number_cell(row.expected_overlap, 3), number_cell(row.fold_enrichment, 3),
            p_cell(row.hypergeometric_p), p_cell(row.q_value),
            f"<td>{esc(row.overlap_genes.replace(',', ', '))}</td>"]) + "</tr>")
    return sortable_table("gene-sets-table", heads, rows)


def best_neighborhood(scan):
    """Index of the scan's best neighborhood: smallest scan-adjusted p, then hypergeometric p,
    then the first scanned; None when no neighborhood has a module holding a seed."""
    found = [i for i, row in enumerate(scan.itertuples(index=False)) if row.best_module > 0]
    if not found:
        return None
    return min(found, key=lambda i: (scan.scan_adjusted_p.iloc[i], scan.hypergeometric_p.iloc[i], i))


def scan_significance_table(data):
    scan = data.significance_scan
    best = best_neighborhood(scan)
    heads = [("Neighborhood", "number"), ("Threshold", "number"), ("Modules", "number"),
             ("Best module", "number"), ("Genes", "number"), ("Seed genes", "number"),
             ("Hypergeometric p", "number"), ("Scan-adjusted p", "number"), ("Permutations", "number")]
    rows = []
    for i, row in enumerate(scan.itertuples(index=False)):
        css = ' class="significant best"' if i == best else ""
        rows.append(f"<tr{css}>" + "".join([
            number_cell(row.neighborhood), number_cell(row.threshold), number_cell(row.modules),
            number_cell(row.best_module), number_cell(row.genes), number_cell(row.seed_genes),
            p_cell(row.hypergeometric_p), p_cell(row.scan_adjusted_p), number_cell(row.permutations)]) + "</tr>")
    note = ("No scanned neighborhood has a module holding a seed gene." if best is None else
            f"Best neighborhood: {scan.neighborhood.iloc[best]:g} (marked), scan-adjusted p "
            f"{format_p(scan.scan_adjusted_p.iloc[best])}: the share of permutations whose best "
            f"module at any scanned neighborhood did as well, so choosing the neighborhood is "
            f"paid for.")
    return ('<h3>Scan-adjusted p per neighborhood</h3><p class="note" id="best-neighborhood">'
            + esc(note) + "</p>" + sortable_table("scan-significance-table", heads, rows))


def genes_table(data):
    scores = data.scores
    ranks = {}
    if scores is not None:
        for rank, gene in enumerate(sorted(scores, key=lambda g: (-scores[g], g)), start=1):
            ranks[gene] = rank
    genes = [g for m in data.modules for g in sorted(
        m.genes, key=lambda g: (-(scores or {}).get(g, 0.0), g))]
    shown = genes[:REPORT_GENE_ROWS]
    heads = [("Gene", "text"), ("Module", "number"), ("Seed", "text"),
             ("Initial weight", "number")]
    if scores is not None:
        heads += [("Importance", "number"), ("Importance rank", "number")]
    rows = []
    for gene in shown:
        seed = gene in data.seeds
        cells = [f'<td class="seed">{esc(gene)}</td>' if seed else f"<td>{esc(gene)}</td>",
                 number_cell(data.gene_module[gene]), f"<td>{'yes' if seed else 'no'}</td>",
                 number_cell(float(data.gene_list.weights.get(gene, 0.0)))]
        if scores is not None:
            cells += [number_cell(scores.get(gene)), number_cell(ranks.get(gene))]
        rows.append("<tr>" + "".join(cells) + "</tr>")
    head = "".join(f'<th data-type="{kind}"{" class=n" if kind == "number" else ""}>'
                   f'{esc(name)}</th>' for name, kind in heads)
    table = (f'<div class="scroll"><table id="genes-table" class="sortable"><thead><tr>{head}'
             f'</tr></thead><tbody>\n' + "\n".join(rows) + "\n</tbody></table></div>")
    if len(genes) > len(shown):
        table += (f'<p class="note">The first {len(shown)} of {len(genes)} clustered genes are '
                  f'listed (largest modules first); all are in {esc(data.files.members)}.</p>')
    return table


def write_report(data, output, modules_drawn=REPORT_MODULES_DRAWN):
    plt = load_matplotlib()
    try:
        import networkx as nx
    except ImportError:
        raise InputError("the report needs python3-networkx (apt-get install python3-networkx)")
    files = data.files
    inputs = files.present() + [data.network_path, data.gene_list_path]
    check_targets([output], inputs)
    check = check_identifiers(list(data.gene_list.weights), data.network.genes)
    title = f"Tavenor report: job {files.job}, size {files.size}, neighborhood {files.neighborhood}"

    parts = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
             '<meta name="viewport" content="width=device-width, initial-scale=1">',
             f"<title>{esc(title)}</title>", f"<script>{REPORT_ERROR_HOOK}</script>",
             f"<style>{REPORT_STYLE}</style></head><body>",
             f"<h1>Tavenor report of job <code>{esc(files.job)}</code></h1>",
             f'<p class="sub">Clustering with largest module size {esc(files.size)} and '
             f'neighborhood {esc(files.neighborhood)}: {len(data.modules)} modules of two genes '
             f'or more, {len(data.gene_module)} clustered genes.</p>',
             '<nav><a href="#identifiers">Identifiers</a><a href="#summary">Summary</a>'
             '<a href="#modules">Modules</a><a href="#scan">Neighborhood scan</a>'
             '<a href="#genes">Genes</a><a href="#files">Files</a></nav>',
             identifier_section(data, check)]

    # Summary: the run's parameters and its console counts.
    parameters = "".join(f"<tr><th>{esc(name)}</th><td>{esc(value)}</td></tr>"
                         for name, value in data.parameters)
    if not parameters:
        parameters = ('<tr><td>No module list file (JOB_clusters_S_N.txt): the parameters are '
                      'not known.</td></tr>')
    parts.append('<section id="summary"><h2>Run summary</h2><div class="columns"><div>'
                 '<h3>Parameters</h3><table id="parameters-table">' + parameters + "</table>"
                 "</div><div><h3>Counts</h3><pre id=\"console-summary\">"
                 + esc("\n".join(report_summary_lines(data))) + "</pre>"
                 '<p class="note">Counted from the network and gene list files the way Tavenor '
                 "reads them" + (", every listed gene counted as a seed (pass --weight_threshold "
                                 "when the run used -w)" if data.gene_list.weighted else "")
                 + ".</p></div></div>")
    if files.console:
        try:
            with open(files.console, encoding="utf-8", errors="replace") as handle:
                console = handle.read()
            parts.append(f"<details><summary>Console output "
                         f"({esc(os.path.basename(files.console))})</summary>"
                         f"<pre>{esc(console)}</pre></details>")
        except OSError as error:
            print(f"tavenor-plot: {files.console}: cannot be read ({error.strerror}); the report "
                  f"goes on without it", file=sys.stderr)
    parts.append("</section>")

    # Modules: the largest drawn, all listed.
    shown = data.modules[:modules_drawn]
    drawn = {m.number for m in shown}
    top_score = 0.0
    if data.scores is not None:
        top_score = max([data.scores.get(g, 0.0) for m in shown for g in m.genes] + [0.0])
    note = "Orange: seed gene, blue: other gene"
    if data.scores is not None:
        note += "; a gene's area grows with its importance score"
    if data.significance is not None:
        note += (f"; modules with permutation p < {SIGNIFICANCE_LEVEL:g} are framed and titled "
                 f"in red")
    parts.append('<section id="modules"><h2>Modules</h2>'
                 f'<p>{len(data.modules)} modules, largest first'
                 + (f"; the {len(shown)} largest are drawn" if len(shown) < len(data.modules)
                    else "") + f'. <span class="note">{esc(note)}.</span></p><div class="grid">')
    for module in shown:
        row = data.significance.get(module.number) if data.significance is not None else None
        fig = plt.figure(figsize=(4.4, 4.6), dpi=DPI)
        axis = fig.add_axes([0.02, 0.02, 0.96, 0.86])
        draw_module_panel(nx, axis, drawable_part(module, data.scores), data.scores, top_score,
                          row, data.significance is not None)
        css = ' class="module significant"' if is_significant(row) else ' class="module"'
        parts.append(f'<figure id="module-{module.number}"{css}>'
                     + svg_inline(plt, fig, f"module{module.number}")
                     + f"<figcaption>{module_caption(module, row)}"
                     + top_sets_caption(data, module.number) + "</figcaption></figure>")
    if not shown:
        parts.append('<p class="note">No module holds two or more genes.</p>')
    parts.append("</div><h3>All modules</h3><p class=\"note\">Click a column header to sort."
                 + (" Seed genes are orange; the top genes are those of highest importance."
                    if data.scores is not None else "") + "</p>")
    parts.append(modules_table(data, drawn) + "</section>")
    if data.gene_sets is not None:
        parts.append('<section id="gene-sets"><h2>Gene sets</h2><p>Each module against each set '
                     '(--gene_sets): the lines with q at most 0.25, by module and p. <span class="note">'
                     'Click a column header to sort.</span></p>' + gene_sets_table(data) + "</section>")
    parts.append('<section id="scan"><h2>Neighborhood scan</h2>')
    if files.scan:
        blocks = read_neighborhood(files.scan)
        parts.append('<p>For each similarity threshold of the scan (-P), how the modules grow as '
                     'genes are placed in order of importance: pick the neighborhood (-n) whose '
                     'largest module gathers seeds while the second stays behind, and a size (-s) '
                     'before a jump.</p>')
        parts.append('<div class="wide">' + svg_inline(
            plt, neighborhood_figure(plt, blocks, files.job), "scan") + "</div>")
        if data.significance_scan is not None:
            parts.append(scan_significance_table(data))
    else:
        parts.append(f'<p class="note">No {esc(files.job)}_neighborhood.txt: the run had no '
                     f'scan (-P).</p>')
    parts.append("</section>")

    parts.append('<section id="genes"><h2>Clustered genes</h2>' + genes_table(data)
                 + "</section>")

    listing = [("network", data.network_path), ("gene list", data.gene_list_path),
               ("gene membership", files.members), ("module edges", files.edges),
               ("module list", files.clusters), ("importance scores", files.importance),
               ("neighborhood scan", files.scan), ("significance", files.significance),
               ("neighborhood significance", files.significance_scan), ("gene sets", files.gene_sets),
               ("console output", files.console)]
    parts.append('<section id="files"><h2>Files read</h2><table>' + "".join(
        f"<tr><th>{esc(what)}</th><td>"
        + (f"<code>{esc(path)}</code>" if path else '<span class="note">not found</span>')
        + "</td></tr>" for what, path in listing) + "</table></section>")
    parts.append(f"<script>{REPORT_SCRIPT}</script></body></html>\n")
    text = "\n".join(parts)
    write_atomically(output, lambda path: write_text(path, text))
    print(f"wrote {output} ({len(text) // 1024} KB; identifier check: {check.level})")


# ----------------------------------------------------------------------------
# Command line



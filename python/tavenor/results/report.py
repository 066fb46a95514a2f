"""The HTML report of a run: one self-contained file (inline SVG, CSS and script, nothing fetched).

write_report builds the page from a run's files as tavenor.run_files reads them (Run_data):
the identifier check, the run's summary, the modules drawn and listed, the gene sets, the
neighborhood scan and the clustered genes.
"""


import html
import io
import os
import re
import sys

from .cytoscape import check_targets, write_atomically, write_text
from .formats import FORMATS, InputError
from ..identifiers import check_identifiers
from .report_page import REPORT_ERROR_HOOK, REPORT_SCRIPT, REPORT_STYLE
from .pictures import (DOWN_COLOR, DPI, SIGNIFICANCE_LEVEL, SIGNIFICANT_COLOR, UP_COLOR, Module_result,
                       draw_module_panel, format_p, is_significant, load_matplotlib, neighborhood_figure,
                       read_neighborhood, reported_p)
from .run_files import direction_of


REPORT_MODULES_DRAWN = 12
REPORT_GENES_DRAWN = 300  # per module picture
REPORT_GENE_ROWS = 5000  # clustered genes beyond this are left to the result files
REPORT_MODULE_ROWS = 2000
REPORT_MISSING_SHOWN = 50


def write_report(data, output, modules_drawn=REPORT_MODULES_DRAWN):
    """Writes the report of a run (a Run_data) to `output`, drawing its `modules_drawn` largest modules.

    Raises InputError for a missing drawing library, an output over an input file or in a
    missing folder, or a write that fails; nothing is left under `output` then.
    """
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
        parameters = (f'<tr><td>No module list file ({FORMATS["clusters"].placeholder}): the parameters '
                      f'are not known.</td></tr>')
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

    # Modules: by their evidence, those with a seed gene drawn, all listed.
    ordered = evidence_order(data)
    shown = [m for m in ordered if m.seeds][:modules_drawn]
    drawn = {m.number for m in shown}
    top_score = 0.0
    if data.scores is not None:
        top_score = max([data.scores.get(g, 0.0) for m in shown for g in m.genes] + [0.0])
    parts.append('<section id="modules"><h2>Modules</h2>' + evidence_lead(data, shown, ordered)
                 + '<div class="grid">')
    directions = module_directions(data)
    for module in shown:
        row = data.significance.get(module.number) if data.significance is not None else None
        fig = plt.figure(figsize=(4.4, 4.6), dpi=DPI)
        axis = fig.add_axes([0.02, 0.02, 0.96, 0.86])
        draw_module_panel(nx, axis, drawable_part(module, data.scores), data.scores, top_score,
                          row, data.significance is not None, directions=directions)
        css = ' class="module significant"' if is_significant(row) else ' class="module"'
        parts.append(f'<figure id="module-{module.number}"{css}>'
                     + svg_inline(plt, fig, f"module{module.number}")
                     + f"<figcaption>{module_caption(module, row)}{direction_caption(data, module)}"
                     + top_sets_caption(data, module.number) + "</figcaption></figure>")
    if not data.modules:
        parts.append('<p class="note">No module holds two or more genes.</p>')
    elif not shown:
        parts.append('<p class="note">No module holds a seed gene.</p>')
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
                     'genes are placed in order of importance, this run\'s neighborhood drawn thick: '
                     'a neighborhood whose largest module gathers seeds while the second stays behind '
                     'gives one dominant module, a jump shows where modules fuse. Let -n auto choose the '
                     'neighborhood from these curves\' permutations: one picked here by eye has no valid '
                     'p.</p>')
        parts.append('<div class="wide">' + svg_inline(
            plt, neighborhood_figure(plt, blocks, files.job, size=number_or_none(files.size),
                                     marked=number_or_none(files.neighborhood)), "scan") + "</div>")
        if data.significance_scan is not None:
            parts.append(scan_significance_table(data))
    else:
        parts.append(f'<p class="note">No {esc(FORMATS["neighborhood"].name(files.job))}: the run had '
                     f'no scan (-P).</p>')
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
# The page's sections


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
        # The p to read first and alone in bold; the others after it, smaller.
        if row.scan_adjusted_p is not None:
            text += f"; <b>scan-adjusted p {esc(format_p(row.scan_adjusted_p))}</b>"
            others = f"permutation p at this neighborhood {esc(format_p(row.permutation_p))}, "
        else:
            text += f"; <b>permutation p {esc(format_p(row.permutation_p))}</b>"
            others = ""
        if is_significant(row):
            text += f' <b style="color:{SIGNIFICANT_COLOR}">significant</b>'
        text += (f' <span class="note">({others}hypergeometric p '
                 f"{esc(format_p(row.hypergeometric_p))}, q {esc(format_p(row.q_value))}: for ranking)</span>")
    return text


def top_sets_caption(data, module):
    top = data.top_sets.get(module)
    if not top:
        return ""
    return ('<br><span class="gene-sets">Top gene sets: ' + "; ".join(
        f"{esc(row.gene_set)} (overlap {row.overlap}, q {esc(format_p(row.q_value))})" for row in top)
        + "</span>")


def modules_table(data, drawn):
    significance = data.significance
    heads = [("Module", "number"), ("Genes", "number"), ("Seed genes", "number"),
             ("Seed fraction", "number"), ("Edges inside", "number")]
    if significance is not None:
        heads += [("Expected seeds", "number"), ("Hypergeometric p", "number"),
                  ("q", "number"), ("Permutation p", "number"), ("Permutations", "number")]
        if any(row.scan_adjusted_p is not None for row in significance.values()):
            heads += [("Scan-adjusted p", "number")]
    if data.signed_weights is not None:
        heads += [("Up", "number"), ("Down", "number")]
    heads += [("Top genes", "text")]
    rows = []
    scan_adjusted = valid_p_name(data) == "scan_adjusted_p"
    signed = data.signed_weights is not None
    for module in evidence_order(data)[:REPORT_MODULE_ROWS]:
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
                cells += ['<td class="n"></td>'] * (6 if scan_adjusted else 5)
            else:
                cells += [number_cell(row.expected, 3), p_cell(row.hypergeometric_p),
                          p_cell(row.q_value), p_cell(row.permutation_p),
                          number_cell(row.permutations)]
                if scan_adjusted:
                    cells.append(p_cell(row.scan_adjusted_p))
        if signed:
            up, down = direction_counts(data, module)
            cells += [number_cell(up), number_cell(down)]
        cells.append(f"<td>{names}</td>")
        css = ' class="significant"' if is_significant(row) else ""
        rows.append(f"<tr{css}>" + "".join(cells) + "</tr>")
    table = sortable_table("modules-table", heads, rows)
    if len(data.modules) > REPORT_MODULE_ROWS:
        table += (f'<p class="note">The first {REPORT_MODULE_ROWS} of {len(data.modules)} '
                  f'modules are listed; all are in {esc(data.files.members)}.</p>')
    return table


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
    genes = [g for m in evidence_order(data) for g in sorted(
        m.genes, key=lambda g: (-(scores or {}).get(g, 0.0), g))]
    shown = genes[:REPORT_GENE_ROWS]
    heads = [("Gene", "text"), ("Module", "number"), ("Seed", "text"),
             ("Initial weight", "number")]
    signed = data.signed_weights
    if signed is not None:
        heads += [("Direction", "text")]
    if scores is not None:
        heads += [("Importance", "number"), ("Importance rank", "number")]
    rows = []
    for gene in shown:
        seed = gene in data.seeds
        cells = [f'<td class="seed">{esc(gene)}</td>' if seed else f"<td>{esc(gene)}</td>",
                 number_cell(data.gene_module[gene]), f"<td>{'yes' if seed else 'no'}</td>",
                 number_cell(float(data.gene_list.weights.get(gene, 0.0)) if signed is None
                             else float(signed.get(gene, 0.0)))]
        if signed is not None:
            cells.append(direction_cell(direction_of(signed.get(gene, 0.0))))
        if scores is not None:
            cells += [number_cell(scores.get(gene)), number_cell(ranks.get(gene))]
        rows.append("<tr>" + "".join(cells) + "</tr>")
    table = sortable_table("genes-table", heads, rows)
    if len(genes) > len(shown):
        table += (f'<p class="note">The first {len(shown)} of {len(genes)} clustered genes are '
                  f'listed (modules by their evidence); all are in {esc(data.files.members)}.</p>')
    return table


# ----------------------------------------------------------------------------
# The evidence first: which p the run makes valid, the modules in its order, and the
# direction of change kept from the gene list


# The scanned neighborhoods of each -P level, to name the level in a command to rerun.
LEVEL_OF_SCAN_LENGTH = {6: 1, 15: 2, 30: 3, 99: 4}


def valid_p_name(data):
    """The p this run makes valid: "scan_adjusted_p" when it chose its neighborhood (-n auto),
    "permutation_p" at a fixed -n, None without a permutation test."""
    if data.significance is None:
        return None
    if any(row.scan_adjusted_p is not None for row in data.significance.values()):
        return "scan_adjusted_p"
    return "permutation_p"


def evidence_order(data):
    """The modules by the valid p (a module without one last), then the most seeds, the most
    genes, the lowest number: the order of the gene table (--gene_table) too."""
    def key(module):
        row = data.significance.get(module.number) if data.significance is not None else None
        p = reported_p(row) if row is not None else None
        return (2.0 if p is None else p, -len(module.seeds), -len(module.genes), module.number)
    return sorted(data.modules, key=key)


def scan_preference(data):
    """(neighborhood, scan-adjusted p) that the run's own scan prefers when the run clustered
    at another fixed one; None otherwise (no scan test, -n auto, or the same neighborhood)."""
    scan = data.significance_scan
    if scan is None or valid_p_name(data) == "scan_adjusted_p":
        return None
    best = best_neighborhood(scan)
    if best is None:
        return None
    preferred = float(scan.neighborhood.iloc[best])
    try:
        if abs(preferred - float(data.files.neighborhood)) < 1e-12:
            return None
    except ValueError:
        return None
    return preferred, float(scan.scan_adjusted_p.iloc[best])


def rerun_command(data):
    """The command that clusters with -n auto on the same inputs and permutations."""
    scan = data.significance_scan
    level = LEVEL_OF_SCAN_LENGTH.get(len(scan), 4)
    permutations = int(scan.permutations.iloc[0]) if len(scan) else 1000
    # Results in memory have no input files to name: the placeholders the manual uses.
    network = data.network_path if os.path.isfile(data.network_path) else "NETWORK.tsv"
    gene_list = data.gene_list_path if os.path.isfile(data.gene_list_path) else "GENE_LIST.tsv"
    return (f"tavenor -D -G -P {level} -C -n auto -s {data.files.size} --permutations {permutations} "
            f"-j {data.files.job} --network {network} --gene_list {gene_list}")


def evidence_lead(data, shown, ordered):
    """The paragraphs that open the modules: which p to read and why, what "nothing
    significant" means, the modules without seeds, and a neighborhood the scan prefers."""
    valid = valid_p_name(data)
    level = f"{SIGNIFICANCE_LEVEL:g}"
    parts = []
    if valid == "scan_adjusted_p":
        lead = ("This run chose its neighborhood from the scan (-n auto): read the <b>scan-adjusted "
                "p</b>. It counts the permutations whose best module at any scanned neighborhood did as "
                "well, so the choice is paid for. Modules are ordered by it, then by their seed genes.")
    elif valid == "permutation_p":
        lead = (f"This run clustered at a fixed neighborhood (-n {esc(data.files.neighborhood)}): read "
                "the <b>permutation p</b>, which is valid only when that neighborhood was fixed before "
                "looking at any result. A neighborhood picked from a scan needs -n auto, whose "
                "scan-adjusted p pays for the choice. Modules are ordered by the permutation p, then by "
                "their seed genes.")
    else:
        lead = ("This run has no permutation test (--permutations): no p value here says whether a "
                "module holds more seed genes than chance. Modules are ordered by their seed genes. "
                "Run with -P 4 -n auto --permutations 1000 for a p that is valid for the choice of the "
                "neighborhood.")
    parts.append(f'<p class="lead" id="which-p">{lead}</p>')
    if valid is not None:
        best = min((reported_p(data.significance[m.number]) for m in ordered
                    if m.number in data.significance and reported_p(data.significance[m.number]) is not None),
                   default=None)
        name = "scan-adjusted p" if valid == "scan_adjusted_p" else "permutation p"
        if best is None or best >= SIGNIFICANCE_LEVEL:
            parts.append(f'<p class="lead" id="nothing-significant">No module reaches {name} &lt; {level}'
                         + (f" (the smallest is {esc(format_p(best))})" if best is not None else "")
                         + ": no module gathers more seed genes than the permutations' best modules do "
                         "by chance often enough to tell. That is not evidence that the listed genes are "
                         "unrelated; the modules below are leads to weigh, not findings.</p>")
        else:
            parts.append(f'<p class="note">Modules with {name} &lt; {level} are framed and titled in red. '
                         "The hypergeometric p and q of the tables assume the module was not chosen for "
                         "its seeds, which it was: use them to rank, not to call a module significant.</p>")
    preference = scan_preference(data)
    if preference is not None:
        neighborhood, p = preference
        parts.append(f'<p class="lead" id="scan-prefers">The run\'s own scan prefers neighborhood '
                     f"{neighborhood:g} (scan-adjusted p {esc(format_p(p))}), not the "
                     f"{esc(data.files.neighborhood)} clustered here. To cluster where the scan points, with "
                     "a p valid for that choice, run again with -n auto:<br><code>"
                     f"{esc(rerun_command(data))}</code></p>")
    without = [m for m in ordered if not m.seeds]
    note = (f"{len(data.modules)} modules of two genes or more" + (
        f"; the {len(shown)} first with a seed gene are drawn" if len(shown) < len(data.modules) else ""))
    key = "Orange: seed gene, blue: other gene"
    if data.signed_weights is not None:
        key += "; a red ring: listed with a positive weight (up), a blue ring: negative (down)"
    if data.scores is not None:
        key += "; a gene's area grows with its importance score"
    parts.append(f'<p>{esc(note)}. <span class="note">{esc(key)}.</span></p>')
    if without:
        numbers = ", ".join(str(m.number) for m in without[:20]) + (" ..." if len(without) > 20 else "")
        parts.append(f'<p class="note" id="no-seed-modules">{len(without)} module'
                     f"{'s hold' if len(without) != 1 else ' holds'} no seed gene ({esc(numbers)}), so "
                     f"{'they are' if len(without) != 1 else 'it is'} not drawn and listed last: the "
                     "clustering groups every gene that is close to others in the kernel, in the order of "
                     "importance the seeds spread, and some groups form away from the seeds. They say "
                     "nothing about your list.</p>")
    return "".join(parts)


def number_or_none(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def direction_counts(data, module):
    """Genes of the module listed with a positive and with a negative weight."""
    signed = data.signed_weights or {}
    up = sum(1 for g in module.genes if signed.get(g, 0.0) > 0)
    down = sum(1 for g in module.genes if signed.get(g, 0.0) < 0)
    return up, down


def module_directions(data):
    """gene -> "up" or "down" for the pictures; None without signed weights."""
    if data.signed_weights is None:
        return None
    return {g: direction_of(w) for g, w in data.signed_weights.items() if direction_of(w) is not None}


def direction_caption(data, module):
    if data.signed_weights is None:
        return ""
    up, down = direction_counts(data, module)
    return (f'<br><span class="direction"><span style="color:{UP_COLOR}">{up} up</span>, '
            f'<span style="color:{DOWN_COLOR}">{down} down</span> (by the sign of the listed weight)</span>')


def direction_cell(direction):
    if direction is None:
        return "<td></td>"
    color = UP_COLOR if direction == "up" else DOWN_COLOR
    return f'<td style="color:{color}">{direction}</td>'


# ----------------------------------------------------------------------------
# Tables and figures as HTML


def sortable_table(table_id, heads, rows):
    head = "".join(f'<th data-type="{kind}"{" class=n" if kind == "number" else ""}>'
                   f'{esc(name)}</th>' for name, kind in heads)
    return (f'<div class="scroll"><table id="{table_id}" class="sortable"><thead><tr>{head}'
            f'</tr></thead><tbody>\n' + "\n".join(rows) + "\n</tbody></table></div>")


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


# ----------------------------------------------------------------------------
# The page's style and script

"""Writes examples/tavenor.ipynb and runs it, so that it is saved with its outputs.

    PYTHONPATH=build/python /usr/bin/python3 examples/make_notebook.py

Needs python3-nbformat, python3-nbclient and python3-ipykernel.
"""

import os

import nbclient
import nbformat

HERE = os.path.dirname(os.path.abspath(__file__))

CELLS = [
    ("markdown", """# Tavenor from Python: from a gene list to its significant module

The example's two files stand for a real study: `network.tsv`, an interaction network of 320 genes, and
`gene_list.tsv`, 40 genes with fold changes. This notebook reads them as a pandas user would, checks that the
gene names match, lets the permutations of the scan choose the neighborhood (the program's `-n auto`), reads
the scan-adjusted p that is valid for that choice, and shows the significant module, its gene sets and the
report. The numbers are those of the command line
(`tavenor --network network.tsv --gene_list gene_list.tsv -D -G -P 1 -C -n auto -s 30 --permutations 200`).

Run it from `examples/` with the package importable (`PYTHONPATH=build/python`, or installed)."""),
    ("code", """import pandas
import tavenor

network = tavenor.read_network("network.tsv")
listed = pandas.read_csv("gene_list.tsv", sep="\\t")   # the gene list as any table: Gene, FC
print(network)
listed.head()"""),
    ("markdown", """## Do the names match?

Genes are names: a two-column table is read as names, then weights (their absolute values, as the program
takes them). Names the network lacks are counted as the program counts them, with close matches; a list that
matches nothing stops with the program's message."""),
    ("code", """check = tavenor.identifiers.check_identifiers(listed["Gene"], set(network.genes))
print(check.headline, "Missing:", ", ".join(check.missing))
try:
    tavenor.importance(network, listed["Gene"].str.lower())
except tavenor.Error as error:
    print("lower-case names:", str(error)[:160], "...")"""),
    ("markdown", """The five missing genes are non-coding RNAs the network does not hold: the program would go on without them,
and the package says so (an `InputWarning`) each time they are given. Dropping them says it once."""),
    ("code", """listed = listed[listed["Gene"].isin(network.genes)]
len(listed)"""),
    ("markdown", "## Kernel and importance"),
    ("code", """kernel = tavenor.diffusion_kernel(network, beta=0.01)     # numpy (n, n), the core's own buffer
scores = tavenor.importance(network, listed, restart=0.5)   # pandas Series indexed by gene
scores.sort_values(ascending=False).head()"""),
    ("markdown", """## Which neighborhood?

The scan clusters at every threshold of level 1; one row per threshold in `summary`. Choosing the neighborhood
whose modules look best is a choice made after looking, which a module's own permutation p does not count.
`neighborhood="auto"` with `scan_level` makes the choice by one stated rule and pays for it: the same
permutations cover every scanned neighborhood, each counted by its best module at any of them, which gives each
module a scan-adjusted p."""),
    ("code", """found = tavenor.scan(network, kernel, scores, listed["Gene"], level=1)
found.summary"""),
    ("code", """result = tavenor.significance(network, kernel, listed, listed["Gene"], neighborhood="auto", size=30,
                              permutations=200, random_seed=1, scan_level=1)
chosen = result.neighborhood
print("chosen neighborhood:", chosen)
result.scan[["modules", "best_module", "genes", "seed_genes", "scan_adjusted_p"]]"""),
    ("markdown", """## The modules at the chosen neighborhood, by the p that is valid for the choice

Read `scan_adjusted_p`. The `permutation_p` beside it does not know that the neighborhood was picked from six;
under the null it falls to 0.05 or below in about a fifth of runs. (At a neighborhood fixed before looking at
any result, such as the default 0.1, the `permutation_p` is the one to read.)"""),
    ("code", """clustering = tavenor.cluster(network, kernel, scores, listed["Gene"], neighborhood=chosen, size=result.size)
table = clustering.modules.join(result.modules[["scan_adjusted_p"]])
table.sort_values(["scan_adjusted_p", "seed_genes"], ascending=[True, False]).head()"""),
    ("code", """best = table.sort_values(["scan_adjusted_p", "seed_genes"], ascending=[True, False]).index[0]
print(f"module {best}: {table.loc[best, 'genes']} genes, {table.loc[best, 'seed_genes']} seeds, "
      f"scan-adjusted p {table.loc[best, 'scan_adjusted_p']:g}")
figure = clustering.draw(best)"""),
    ("markdown", "## What does it do? Its gene sets"),
    ("code", """enriched = tavenor.gene_set_enrichment(clustering, "gene_sets.gmt", q_max=0.25)
enriched.loc[[best]] if best in enriched.index else enriched.head()"""),
    ("markdown", """## The report

The same HTML report as `tavenor-plot report` of a run's files, from the results in memory."""),
    ("code", """import os, tempfile
path = tavenor.write_report(os.path.join(tempfile.gettempdir(), "tavenor-example-report.html"), clustering, listed,
                      importance=scores, scan=found, significance=result, gene_sets="gene_sets.gmt", job="example")"""),
]


def main():
    notebook = nbformat.v4.new_notebook()
    notebook.metadata["kernelspec"] = {"display_name": "Python 3", "language": "python", "name": "python3"}
    for kind, source in CELLS:
        make = nbformat.v4.new_markdown_cell if kind == "markdown" else nbformat.v4.new_code_cell
        notebook.cells.append(make(source))
    nbclient.NotebookClient(notebook, timeout=600, kernel_name="python3",
                            resources={"metadata": {"path": HERE}}).execute()
    for cell in notebook.cells:
        if cell.cell_type == "code":
            cell.metadata = {}
    nbformat.write(notebook, os.path.join(HERE, "tavenor.ipynb"))


if __name__ == "__main__":
    main()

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
gene names match, scans the neighborhoods and picks one by its scan-adjusted p, clusters, and shows the
significant module, its gene sets and the report. The numbers are those of the command line
(`tavenor --network network.tsv --gene_list gene_list.tsv -D -G -P 1 -C -s 30 --permutations 200`).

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

The scan clusters at every threshold of level 1; one row per threshold in `summary`. With `scan_level`, the
same permutations give each neighborhood a scan-adjusted p: the chance that a permutation's best module, at
any neighborhood, is as rich in seeds. The neighborhood with the smallest one is the one to use."""),
    ("code", """found = tavenor.scan(network, kernel, scores, listed["Gene"], level=1)
found.summary"""),
    ("code", """result = tavenor.significance(network, kernel, listed, listed["Gene"], size=30, permutations=200,
                              random_seed=1, scan_level=1)
chosen = result.scan["scan_adjusted_p"].idxmin()
print("chosen neighborhood:", chosen)
result.scan[["modules", "best_module", "genes", "seed_genes", "scan_adjusted_p"]]"""),
    ("markdown", "## The modules at that neighborhood, and the significant one"),
    ("code", """clustering = tavenor.cluster(network, kernel, scores, listed["Gene"], neighborhood=chosen, size=30)
significance = tavenor.significance(network, kernel, listed, listed["Gene"], neighborhood=chosen, size=30,
                                    permutations=200, random_seed=1).modules
table = clustering.modules.join(significance[["permutation_p", "q_value"]])
table.sort_values("permutation_p").head()"""),
    ("code", """best = table["permutation_p"].idxmin()
print(f"module {best}: {table.loc[best, 'genes']} genes, {table.loc[best, 'seed_genes']} seeds, "
      f"permutation p {table.loc[best, 'permutation_p']:g}")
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

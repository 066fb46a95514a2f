"""Results in memory: tidy tables, every file of the program written from them byte for byte,
the report and the pictures made from them, and the docstrings' examples run."""

import doctest
import filecmp
import os
import re

import numpy
import pandas
import pytest

import tavenor
from conftest import EXAMPLE, run_program

NETWORK = os.path.join(EXAMPLE, "network.tsv")
GENE_LIST = os.path.join(EXAMPLE, "gene_list.tsv")
GENE_SETS = os.path.join(EXAMPLE, "gene_sets.gmt")
PERMUTATIONS = 20


@pytest.fixture(scope="module")
def whole_run(tmp_path_factory):
    """The program's -D -G -P 4 -C --permutations --gene_sets run, and the same steps here."""
    folder = tmp_path_factory.mktemp("whole")
    done = run_program(str(folder), "--network", NETWORK, "--gene_list", GENE_LIST, "-D", "-G", "-P", "4", "-C",
                       "-s", "30", "--permutations", str(PERMUTATIONS), "--gene_sets", GENE_SETS, "-j", "run")
    assert done.returncode == 0, done.stderr
    network = tavenor.read_network(NETWORK)
    weights = tavenor.read_gene_list(GENE_LIST)
    # A run that scans clusters the kernel as it reads it back from its file: the same values
    # in memory, without the file, and the file written once.
    kernel = tavenor.diffusion_kernel(network, beta=0.01, rounded=True)
    scores = tavenor.importance(network, weights)
    mine = folder / "mine"
    mine.mkdir()
    clustering = tavenor.cluster(network, kernel, scores, weights, size=30)
    found = tavenor.scan(network, kernel, scores, weights, level=4)
    significance = tavenor.significance(network, kernel, weights, weights, size=30, permutations=PERMUTATIONS,
                                        scan_level=4)
    paths = clustering.write_all("run", mine, kernel=kernel, importance=scores, scan=found,
                                 significance=significance, gene_sets=GENE_SETS)
    return folder, mine, paths, network, weights, scores, clustering, found, significance


def clustering_kernel(whole_run):
    return tavenor.diffusion_kernel(whole_run[3], beta=0.01, rounded=True)


def test_write_all_writes_the_programs_files_byte_for_byte(whole_run):
    folder, mine, paths = whole_run[:3]
    theirs = sorted(name for name in os.listdir(folder) if name.startswith("run_"))
    assert sorted(os.path.basename(path) for path in paths) == theirs
    for name in theirs:
        assert filecmp.cmp(folder / name, mine / name, shallow=False), name
    assert sum(os.path.basename(path).startswith("run_diffusion_kernel") for path in paths) == 1


def test_the_rounded_kernel_is_the_one_its_file_reads_back_as(whole_run):
    folder, network = whole_run[0], whole_run[3]
    rounded = tavenor.diffusion_kernel(network, beta=0.01, rounded=True)
    read = tavenor.read_kernel_file(folder / "run_diffusion_kernel_0.01.txt", network)
    assert rounded.rounded and numpy.array_equal(numpy.asarray(rounded), numpy.asarray(read))
    assert not numpy.array_equal(numpy.asarray(tavenor.diffusion_kernel(network, beta=0.01)), numpy.asarray(read))


def test_tables_are_tidy(whole_run):
    folder, mine, paths, network, weights, scores, clustering, found, significance = whole_run
    modules = clustering.modules
    assert modules.index.name == "module" and modules.index.is_monotonic_increasing
    assert list(modules.columns) == ["genes", "seed_genes", "seed_gene_fraction", "members"]
    read = tavenor.read_modules("run", size=30, neighborhood=0.1, folder=folder).modules.set_index("module")
    assert [list(m) for m in modules["members"]] == [sorted(m) for m in read["gene_names"]]
    numpy.testing.assert_allclose(modules["seed_gene_fraction"], read["seed_gene_fraction"], rtol=5e-6)
    # Full precision in memory: a third is a third.
    assert (modules["seed_gene_fraction"] == modules["seed_genes"] / modules["genes"]).all()
    membership = clustering.membership
    assert membership.index.name == "gene" and membership.name == "module"
    assert sorted(membership.index) == sorted(g for m in modules["members"] for g in m)
    assert significance.modules.index.name == "module" and significance.scan.index.name == "neighborhood"
    assert found.summary.index.name == "threshold" and found.summary.index.is_unique
    for table in (modules, significance.modules, significance.scan, found.summary, found.rows, clustering.edges):
        assert all(name == name.lower() and " " not in name for name in table.columns)


def test_graphs_of_the_modules(whole_run):
    networkx = pytest.importorskip("networkx")
    clustering = whole_run[6]
    graph = clustering.to_networkx()
    assert isinstance(graph, networkx.Graph) and graph.number_of_nodes() == len(whole_run[3])
    module = clustering.modules.index[0]
    part = clustering.subgraph(module)
    assert sorted(part.nodes) == clustering.modules.loc[module, "members"]
    edges = clustering.edges
    assert part.number_of_edges() == int((edges["module"] == module).sum())
    with pytest.raises(KeyError, match="no module 99999"):
        clustering.subgraph(99999)
    pytest.importorskip("matplotlib")
    import matplotlib
    matplotlib.use("Agg")
    figure = clustering.draw(module)
    assert figure.axes[0].get_title().startswith(f"module {module}:")


def test_the_report_from_memory_equals_the_report_of_the_files(whole_run, tmp_path):
    pytest.importorskip("matplotlib")
    pytest.importorskip("networkx")
    folder, mine, paths, network, weights, scores, clustering, found, significance = whole_run
    # The weights as listed, sign kept, so that both reports show the direction of change; in
    # name order, as read_gene_list gives them, for the identifier check's list of missing genes.
    signed = pandas.read_csv(GENE_LIST, sep="\t", index_col=0).iloc[:, 0].sort_index()
    from_memory = tavenor.write_report(tmp_path / "memory.html", clustering, signed, importance=scores, scan=found,
                                 significance=significance, gene_sets=GENE_SETS, job="run")
    from_files = tavenor.write_report(tmp_path / "files.html", folder=folder, job="run", network=NETWORK,
                                gene_list=GENE_LIST)
    memory, files = open(from_memory).read(), open(from_files).read()
    # The same report, but for where the inputs came from (and the drawings' random ids).
    assert "module significance" in memory.lower() or "permutation" in memory
    assert len(memory) == pytest.approx(len(files), rel=0.02)
    for needle in ("Tavenor report of job <code>run</code>", "scan-adjusted"):
        assert (needle in memory) == (needle in files)
    # The gene list as given, its genes outside the network too: the same identifier check.
    section = re.compile(r'<section id="identifiers".*?</section>', re.DOTALL)
    assert section.search(memory).group(0) == section.search(files).group(0)
    assert "Listed genes not in the network (5)" in memory
    # The listed genes come from the weights as given, whatever the seeds were.
    inside = [gene for gene in weights.index if gene in set(network.genes)]
    alone = tavenor.cluster(network, clustering_kernel(whole_run), scores, inside, size=30)
    listed = open(tavenor.write_report(tmp_path / "alone.html", alone, weights)).read()
    assert "Listed genes not in the network (5)" in listed


def test_docstring_examples_run(whole_run, tmp_path):
    folder, mine, paths, network, weights, scores, clustering, found, significance = whole_run
    kernel = tavenor.diffusion_kernel(network)
    names = {"tavenor": tavenor, "network": network, "weights": weights, "scores": scores, "kernel": kernel,
             "clustering": clustering, "folder": str(tmp_path), "os": os, "examples": EXAMPLE}
    failed = 0
    for module in (tavenor.propagation, tavenor.clustering, tavenor.statistics, tavenor.network, tavenor.enrichment,
                   tavenor.memory_report):
        result = doctest.testmod(module, extraglobs=names, optionflags=doctest.ELLIPSIS)
        failed += result.failed
    assert failed == 0


def test_the_cytoscape_export_from_memory_equals_the_export_of_the_files(whole_run, tmp_path):
    folder, mine, paths, network, weights, scores, clustering, found, significance = whole_run
    # The weights as listed, sign kept (read_gene_list gives them absolute, as the run uses them).
    signed = pandas.read_csv(GENE_LIST, sep="\t", index_col=0).iloc[:, 0]
    memory = tavenor.export_cytoscape(tmp_path / "memory", clustering, signed, importance=scores,
                                      significance=significance, gene_sets=GENE_SETS)
    files = tavenor.export_cytoscape(tmp_path / "files", folder=folder, job="run", network=NETWORK,
                                     gene_list=GENE_LIST)
    for mine_path, their_path in zip(memory, files):
        assert open(mine_path).read() == open(their_path).read(), mine_path


def test_the_readers_give_the_steps_tidy_tables(whole_run):
    folder, mine, paths, network, weights, scores, clustering, found, significance = whole_run
    read = tavenor.read_modules("run", size=30, neighborhood=0.1, folder=folder, tidy=True)
    pandas.testing.assert_series_equal(read.membership, clustering.membership)
    pandas.testing.assert_frame_equal(read.modules, clustering.modules)
    pandas.testing.assert_frame_equal(read.edges, clustering.edges)
    pandas.testing.assert_frame_equal(tavenor.read_significance(folder / "run_significance_30_0.1.txt", tidy=True),
                                      significance.modules)
    scan_file = [name for name in os.listdir(folder) if name.startswith("run_significance_scan")][0]
    pandas.testing.assert_frame_equal(tavenor.read_significance_scan(folder / scan_file, tidy=True), significance.scan)
    pandas.testing.assert_frame_equal(tavenor.read_neighborhood(folder / "run_neighborhood.txt", tidy=True), found.rows)
    # Without tidy=, the files' own layout, as before.
    assert "Module" in tavenor.read_significance(folder / "run_significance_30_0.1.txt").columns
    with pytest.raises(TypeError, match="tidy must be True or False, not 'yes'"):
        tavenor.read_neighborhood(folder / "run_neighborhood.txt", tidy="yes")

"""The package's steps give what the program writes, on the example and a generated network."""

import filecmp
import os
import threading
import time

import numpy
import pandas
import pytest
import scipy.sparse

import tavenor
from conftest import run_program


@pytest.fixture(scope="module")
def inputs(run):
    network = tavenor.read_network(run.network)
    weights = tavenor.read_gene_list(run.gene_list)
    return network, weights


@pytest.fixture(scope="module")
def kernel(inputs):
    return tavenor.diffusion_kernel(inputs[0], beta=0.01)


def six_digits(values):
    return ["%g" % v for v in values]


def test_kernel_rounds_to_the_kernel_file(run, inputs, kernel):
    network = inputs[0]
    n = len(network.genes)
    assert kernel.shape == (n, n) and kernel.dtype == numpy.float64
    written = tavenor.read_kernel_file(run.path("run_diffusion_kernel_0.01.txt"), network)
    # The file holds six significant digits of each value.
    numpy.testing.assert_allclose(kernel, written, rtol=5e-6, atol=1e-300)
    rows = numpy.random.default_rng(1).choice(n, 5, replace=False)
    with open(run.path("run_diffusion_kernel_0.01.txt")) as lines:
        text = lines.read().split("\n")
    for row in rows:
        assert text[row] == "".join(f"{v:g}\t" for v in kernel[row])


def test_kernel_is_not_copied_on_its_way_back(inputs, kernel):
    # The array's buffer is the core's: the array does not own it, a capsule does.
    assert not kernel.flags["OWNDATA"] and kernel.base is not None
    assert kernel.flags["F_CONTIGUOUS"]


def test_importance_equals_the_importance_file(run, inputs):
    network, weights = inputs
    scores = tavenor.importance(network, weights, restart=0.5)
    assert list(scores.index) == network.genes
    with open(run.path("run_gene_importance_0.5.txt")) as lines:
        assert lines.read() == "Gene\tdensity_score\n" + "".join(
            f"{g}\t{v}\n" for g, v in zip(network.genes, six_digits(scores)))
    read = tavenor.read_importance_file(run.path("run_gene_importance_0.5.txt"), network)
    assert six_digits(read) == six_digits(scores)


def test_cluster_writes_the_files_of_the_program(run, inputs, kernel, tmp_path):
    network, weights = inputs
    scores = tavenor.importance(network, weights)
    clustering = tavenor.cluster(network, kernel, scores, weights, size=run.size)
    paths = clustering.write("py", tmp_path)
    for kind, path in zip(("modules", "clusters", "genes"), paths):
        assert filecmp.cmp(path, run.path(f"run_{kind}_30_0.1.txt"), shallow=False), kind
    read = tavenor.read_modules("run", size=30, neighborhood=0.1, folder=run.folder)
    tables = clustering.file_tables()
    pandas.testing.assert_frame_equal(tables.modules, read.modules)
    pandas.testing.assert_frame_equal(tables.membership, read.membership)
    pandas.testing.assert_frame_equal(tables.edges, read.edges)
    assert len(clustering) == len(read.modules)


def test_scan_equals_the_scan_file(run, inputs):
    network, weights = inputs
    # The program's scan reads the kernel and the scores from their files; so does this one.
    kernel = tavenor.read_kernel_file(run.path("run_diffusion_kernel_0.01.txt"), network)
    scores = tavenor.read_importance_file(run.path("run_gene_importance_0.5.txt"), network)
    found = tavenor.scan(network, kernel, scores, weights, level=4)
    read = tavenor.read_neighborhood(run.path("scan_neighborhood.txt"))
    pandas.testing.assert_frame_equal(found.rows, read.rename(columns=tavenor.compute.SCAN_COLUMNS))
    # The summary: the last row of each threshold's block, one per threshold.
    last = read.groupby("similarity threshold", sort=False).tail(1)
    assert list(found.summary.index) == list(last["similarity threshold"])
    assert list(found.summary["clustered_genes"]) == list(last["clustered genes"])
    found.write("py", run.folder)
    assert filecmp.cmp(run.path("py_neighborhood.txt"), run.path("scan_neighborhood.txt"), shallow=False)


def test_significance_equals_the_file_of_the_same_seed(run, inputs, kernel):
    network, weights = inputs
    table = tavenor.significance(network, kernel, weights, weights, neighborhood=0.1, size=run.size,
                                 permutations=run.permutations, random_seed=1).modules
    read = tavenor.read_significance(run.path("run_significance_30_0.1.txt"))
    pandas.testing.assert_frame_equal(table, read.rename(columns={"Module": "module"}).set_index("module"))
    other = tavenor.significance(network, kernel, weights, weights, neighborhood=0.1, size=run.size,
                                 permutations=run.permutations, random_seed=2)
    assert list(other.modules.index) == list(table.index) and other.scan is None


def test_scan_adjusted_significance_equals_the_programs_files(run, inputs, tmp_path):
    network, weights = inputs
    done = run_program(str(tmp_path), "--network", run.network, "--gene_list", run.gene_list,
                       "--diffusion_kernel", run.path("run_diffusion_kernel_0.01.txt"), "-G", "-P", "1", "-C",
                       "-s", str(run.size), "-j", "sig", "--permutations", str(run.permutations))
    assert done.returncode == 0, done.stderr
    kernel = tavenor.read_kernel_file(run.path("run_diffusion_kernel_0.01.txt"), network)
    table, scan = tavenor.significance(network, kernel, weights, weights, neighborhood=0.1, size=run.size,
                                       permutations=run.permutations, random_seed=1, scan_level=1)
    read = tavenor.read_significance(tmp_path / "sig_significance_30_0.1.txt")
    pandas.testing.assert_frame_equal(table, read.rename(columns={"Module": "module"}).set_index("module"))
    read = tavenor.read_significance_scan(tmp_path / "sig_significance_scan_30.txt")
    pandas.testing.assert_frame_equal(scan, read.set_index("neighborhood"))
    assert list(scan.index) == pytest.approx([0.05, 0.1, 0.15, 0.2, 0.25, 0.3])
    with pytest.raises(ValueError, match="scan_level"):
        tavenor.significance(network, kernel, weights, weights, permutations=1, scan_level=5)


@pytest.mark.parametrize("sizes", [None, [45, 15, 30]])
def test_an_automatic_neighborhood_equals_the_programs_files(run, inputs, tmp_path, sizes):
    network, weights = inputs
    size_args = ["-s", str(run.size)] if sizes is None else ["--sizes", ",".join(str(s) for s in sizes)]
    done = run_program(str(tmp_path), "--network", run.network, "--gene_list", run.gene_list,
                       "--diffusion_kernel", run.path("run_diffusion_kernel_0.01.txt"), "-G", "-P", "1", "-C",
                       "-n", "auto", *size_args, "-j", "sig", "--permutations", str(run.permutations))
    assert done.returncode == 0, done.stderr
    kernel = tavenor.read_kernel_file(run.path("run_diffusion_kernel_0.01.txt"), network)
    result = tavenor.significance(network, kernel, weights, weights, neighborhood="auto", size=run.size,
                                  sizes=sizes, permutations=run.permutations, random_seed=1, scan_level=1)
    assert result.choice in done.stdout.splitlines()
    paths = result.write("py", tmp_path)
    for path in paths:
        theirs = os.path.join(str(tmp_path), os.path.basename(path).replace("py_", "sig_", 1))
        assert filecmp.cmp(path, theirs, shallow=False), path
    assert f"_{result.size:g}_{result.neighborhood:g}.txt" in paths[0]
    assert (result.modules["scan_adjusted_p"] >= result.modules["permutation_p"]).all()


@pytest.mark.parametrize("arguments, error, match", [
    ({"neighborhood": "auto"}, ValueError, "needs scan_level"),
    ({"neighborhood": "auto", "scan_level": 1, "permutations": 0}, ValueError, "needs permutations"),
    ({"neighborhood": 0.2, "scan_level": 1, "sizes": [15, 30]}, ValueError, 'sizes needs neighborhood="auto"'),
    ({"neighborhood": "auto", "scan_level": 1, "sizes": [15, 15]}, ValueError, "no two equal"),
    ({"neighborhood": "auto", "scan_level": 1, "sizes": [15, 2.5]}, ValueError, "whole numbers"),
    ({"neighborhood": "auto", "scan_level": 1, "sizes": "15,30"}, TypeError, "sequence"),
    ({"neighborhood": "best", "scan_level": 1}, TypeError, "neighborhood"),
])
def test_an_automatic_neighborhood_refuses_what_it_cannot_choose_from(inputs, kernel, arguments, error, match):
    network, weights = inputs
    with pytest.raises(error, match=match):
        tavenor.significance(network, kernel, weights, weights, **dict({"permutations": 2}, **arguments))


def not_symmetric(kernel):
    """A C-ordered copy whose two sides of the diagonal differ: read as its transpose, it would
    give other modules."""
    copy = numpy.ascontiguousarray(kernel)
    copy[numpy.tril_indices(len(copy), -1)] *= 0.5
    return copy


def saved(tmp_path, array):
    path = tmp_path / "kernel.npy"
    numpy.save(path, array)
    return numpy.load(path, mmap_mode="r")


# (layout, the array from the core's kernel, whether the steps read it where it lies)
KERNEL_LAYOUTS = [
    ("the core's own", lambda k, d: k, True),
    ("a Fortran-ordered copy", lambda k, d: numpy.asfortranarray(k.copy()), True),
    ("a Fortran-ordered memory map", lambda k, d: saved(d, k), True),
    ("a C-ordered copy", lambda k, d: numpy.ascontiguousarray(k), True),
    ("a C-ordered memory map", lambda k, d: saved(d, numpy.ascontiguousarray(k)), True),
    ("a C-ordered kernel that is not symmetric", lambda k, d: not_symmetric(k), True),
    ("its memory map", lambda k, d: saved(d, not_symmetric(k)), True),
    ("a strided view", lambda k, d: numpy.asfortranarray(numpy.repeat(k, 2, axis=1))[:, ::2], False),
]


@pytest.mark.parametrize("layout, make, in_place", KERNEL_LAYOUTS, ids=[c[0] for c in KERNEL_LAYOUTS])
def test_a_kernel_in_any_layout_gives_the_modules_of_its_values(inputs, kernel, tmp_path, layout, make, in_place):
    network, weights = inputs
    scores = tavenor.importance(network, weights)
    given = make(kernel, tmp_path)
    assert tavenor._core.kernel_in_place(network._handle, given) is in_place
    # The reference is the core's own matrix holding the same values, whatever their layout.
    same_values = tavenor.cluster(network, numpy.asfortranarray(numpy.array(given)), scores, weights, size=30,
                                  genes=network.genes)
    clustering = tavenor.cluster(network, given, scores, weights, size=30, genes=network.genes)
    pandas.testing.assert_series_equal(clustering.membership, same_values.membership)


def test_adjacency_holds_the_weights(inputs):
    network = inputs[0]
    adjacency = network.adjacency
    assert isinstance(adjacency, scipy.sparse.csr_matrix)
    assert (abs(adjacency - adjacency.T) > 0).nnz == 0
    assert adjacency.diagonal().sum() == 0 and (adjacency.data >= 0).all()


EDGE_CASES = [
    # (edges given, edges kept as (a, b, weight) in gene order)
    ([("B", "A", 2.0), ("A", "B", 5.0), ("C", "A", -3.0)], {("A", "B", 2.0), ("A", "C", 3.0)}),
    ([("A", "A", 1.0), ("A", "B", 1.5)], {("A", "B", 1.5)}),
    ([("A", "B"), ("B", "C")], {("A", "B", 1.0), ("B", "C", 1.0)}),
]


@pytest.mark.parametrize("edges, kept", EDGE_CASES)
def test_from_edges_merges_as_the_file_reader(edges, kept, tmp_path):
    network = tavenor.Network.from_edges(edges)
    width = len(edges[0])
    path = tmp_path / "network.tsv"
    path.write_text(("A\tB\tW\n" if width == 3 else "A\tB\n") +
                    "".join("\t".join(map(str, e)) + "\n" for e in edges))
    from_file = tavenor.read_network(path)
    assert network.genes == from_file.genes
    assert (network.adjacency != from_file.adjacency).nnz == 0
    upper = scipy.sparse.triu(network.adjacency).tocoo()
    assert {(network.genes[i], network.genes[j], w) for i, j, w in zip(upper.row, upper.col, upper.data)} == kept


def test_from_edges_and_from_networkx_agree():
    networkx = pytest.importorskip("networkx")
    frame = pandas.DataFrame({"a": ["TP53", "MDM2", "TP53"], "b": ["MDM2", "CDKN1A", "CDKN1A"],
                              "weight": [3.1, 2.4, 0.8]})
    graph = networkx.from_pandas_edgelist(frame, "a", "b", edge_attr="weight")
    one, two = tavenor.Network.from_edges(frame), tavenor.Network.from_networkx(graph)
    assert one.genes == two.genes == ["CDKN1A", "MDM2", "TP53"]
    assert (one.adjacency != two.adjacency).nnz == 0


def test_the_gil_is_released_while_the_kernel_is_computed(run, inputs):
    if "generated" not in run.folder:
        pytest.skip("the example's kernel takes too little time to see it")
    network = inputs[0]
    count = [0]
    stop = threading.Event()

    def counter():
        # Each round needs the GIL back after its sleep.
        while not stop.is_set():
            count[0] += 1
            time.sleep(0.001)

    thread = threading.Thread(target=counter)
    thread.start()
    try:
        before = count[0]
        tavenor.diffusion_kernel(network, method="dense")
        during = count[0] - before
    finally:
        stop.set()
        thread.join()
    # Holding the GIL for the whole step would leave the counter where it was, but for a round
    # or two at the start; the dense kernel of 2,000 genes takes far longer than 20 rounds.
    assert during >= 20


def test_importance_takes_absolute_weights_and_skips_genes_outside_the_network(run, inputs):
    network, weights = inputs
    given = pandas.concat([-weights, pandas.Series({"NOT_IN_THE_NETWORK": 5.0})])
    with pytest.warns(tavenor.InputWarning, match="listed genes are not in the network"):
        scores = tavenor.importance(network, given)
    read = tavenor.read_importance_file(run.path("run_gene_importance_0.5.txt"), network)
    assert six_digits(scores) == six_digits(read)


def test_gene_set_enrichment_equals_the_gene_set_file(run, inputs, kernel):
    network, weights = inputs
    clustering = tavenor.cluster(network, kernel, tavenor.importance(network, weights), weights, size=run.size)
    table = tavenor.gene_set_enrichment(clustering, tavenor.read_gene_sets(run.gene_sets), q_max=0.25)
    written = tavenor.read_gene_set_enrichment(run.path("run_gene_sets_30_0.1.txt"))
    # The same tests, at full precision in memory and six digits in the file.
    assert list(table.index) == list(written["Module"]) and list(table["gene_set"]) == list(written["gene_set"])
    numpy.testing.assert_allclose(table["q_value"], written["q_value"], rtol=5e-6)
    assert [",".join(genes) for genes in table["overlap_genes"]] == list(written["overlap_genes"])
    assert len(table) > 0 and table.attrs["tests"] == table.attrs["modules_tested"] * table.attrs["sets_kept"]
    # Without the file's cut, every module and set that share a gene.
    whole = tavenor.gene_set_enrichment(clustering, tavenor.read_gene_sets(run.gene_sets))
    assert len(whole) > len(table) and (whole["q_value"] > 0.25).any()
    pandas.testing.assert_frame_equal(whole[whole["q_value"] <= 0.25], table)


def test_the_gil_is_released_while_gene_sets_are_tested(run, inputs, kernel):
    if "generated" not in run.folder:
        pytest.skip("the example's sets take too little time to see it")
    network, weights = inputs
    clustering = tavenor.cluster(network, kernel, tavenor.importance(network, weights), weights, size=run.size)
    rng = numpy.random.default_rng(1)
    sets = tavenor.gene_sets_from_dict({f"S{k}": list(rng.choice(network.genes, 40, replace=False))
                                        for k in range(30000)})
    handle, members = tavenor.enrichment._members(clustering, None)
    count = [0]
    stop = threading.Event()

    def counter():
        while not stop.is_set():
            count[0] += 1
            time.sleep(0.001)

    thread = threading.Thread(target=counter)
    thread.start()
    try:
        before = count[0]
        # The core's call alone: the Python around it (the table) lets the counter run anyway.
        text, counts, _ = tavenor._core.gene_set_enrichment_text(handle, members, sets._handle, 5, 500, 0.0)
        during = count[0] - before
    finally:
        stop.set()
        thread.join()
    # Held for the whole call, the counter would not move at all; 30,000 sets against every
    # module take far longer than 20 rounds (about 0.3 s on 15 idle cores).
    assert counts["sets_kept"] > 1000 and during >= 20


def test_a_npy_kernel_file_is_memory_mapped_and_holds_what_the_text_reads_back(run, inputs, tmp_path):
    network = inputs[0]
    done = run_program(str(tmp_path), "--network", run.network, "--gene_list", run.gene_list, "-D", "-G", "-j", "n",
                       "--kernel_file_format", "npy")
    assert done.returncode == 0, done.stderr
    mapped = tavenor.read_kernel_file(tmp_path / "n_diffusion_kernel_0.01.npy", network)
    assert isinstance(mapped, tavenor.Kernel) and isinstance(mapped.base, numpy.memmap) and not mapped.flags["WRITEABLE"]
    assert mapped.genes == network.genes and mapped.beta == 0.01
    text = tavenor.read_kernel_file(run.path("run_diffusion_kernel_0.01.txt"), network)
    assert numpy.array_equal(mapped, text)
    with open(tmp_path / "n_diffusion_kernel_0.01.genes.txt") as genes:
        assert genes.read().split("\n")[:-1] == list(network.genes)


def test_write_kernel_file_writes_what_the_program_writes(run, inputs, kernel, tmp_path):
    network = inputs[0]
    done = run_program(str(tmp_path), "--network", run.network, "--gene_list", run.gene_list, "-D", "-G", "-j", "p",
                       "--kernel_file_format", "npy")
    assert done.returncode == 0, done.stderr
    paths = tavenor.write_kernel_file("py", kernel, network, beta=0.01, folder=str(tmp_path))
    assert [os.path.basename(p) for p in paths] == ["py_diffusion_kernel_0.01.npy", "py_diffusion_kernel_0.01.genes.txt"]
    for ours, programs in zip(paths, ["p_diffusion_kernel_0.01.npy", "p_diffusion_kernel_0.01.genes.txt"]):
        with open(ours, "rb") as a, open(tmp_path / programs, "rb") as b:
            assert a.read() == b.read(), programs
    text = tavenor.write_kernel_file("tx", kernel, network, beta=0.01, folder=str(tmp_path), kernel_format="text")
    with open(text[0], "rb") as a, open(run.path("run_diffusion_kernel_0.01.txt"), "rb") as b:
        assert a.read() == b.read()

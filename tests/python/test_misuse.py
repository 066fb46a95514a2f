"""Inputs as a pandas or networkx user gives them: each misuse gets its named message or the
result it means, never a traceback from inside, a data dump or a silent guess.

Every case says what the program does for the same input; where the program has words for
the situation, the message uses them, and the runs below hold the two against each other.
"""

import atexit
import io
import os
import re
import shutil
import tempfile
import warnings

import numpy
import pandas
import pytest
import scipy.sparse

import tavenor
from conftest import EXAMPLE, run_program

NETWORK = os.path.join(EXAMPLE, "network.tsv")
GENE_LIST = os.path.join(EXAMPLE, "gene_list.tsv")


@pytest.fixture(scope="module")
def example():
    warnings.simplefilter("ignore", tavenor.InputWarning)
    network = tavenor.read_network(NETWORK)
    weights = tavenor.read_gene_list(GENE_LIST)
    kernel = tavenor.diffusion_kernel(network)
    scores = tavenor.importance(network, weights)
    return network, weights, kernel, scores


_SCRATCH = tempfile.mkdtemp(prefix="tavenor_misuse_")
atexit.register(shutil.rmtree, _SCRATCH, True)


def scratch_file(name, data):
    """A file of these bytes, for a case that needs one."""
    path = os.path.join(_SCRATCH, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


def npy_bytes():
    buffer = io.BytesIO()
    numpy.save(buffer, numpy.eye(2))
    return buffer.getvalue()


def listed_frame():
    return pandas.read_csv(GENE_LIST, sep="\t")


# (case, call on (network, weights, kernel, scores), expected: an exception type and the
# start of its message, or None for a call that must give the same modules as the reference,
# what the program does for the same input)
def reference(ex):
    network, weights, kernel, scores = ex
    return tavenor.cluster(network, kernel, scores, weights, size=30)


NO_SEED = "There are no seed genes and Tavenor 2.0 stops"
IMPROPER = "Cannot calculate the gene importance because improper gene-gene correlation matrix!"

CASES = [
    # Names are names: a Series' values are the genes, whatever its index.
    ("seeds as a Series of names", lambda e: tavenor.cluster(e[0], e[2], e[3], listed_frame()["Gene"], size=30),
     None, "the gene list's names are its seeds"),
    ("seeds as a list", lambda e: tavenor.cluster(e[0], e[2], e[3], list(listed_frame()["Gene"]), size=30),
     None, "the same"),
    ("seeds as a categorical Series (a factor)", lambda e: tavenor.cluster(
        e[0], e[2], e[3], listed_frame()["Gene"].astype("category"), size=30), None, "the same: its values"),
    ("seeds as a one-column DataFrame", lambda e: tavenor.cluster(e[0], e[2], e[3], listed_frame()[["Gene"]],
                                                                  size=30), None, "the same"),
    ("weights as a two-column DataFrame", lambda e: tavenor.cluster(
        e[0], e[2], tavenor.importance(e[0], listed_frame()), listed_frame(), size=30), None,
     "a two-column gene list: names, then weights (absolute values)"),
    ("weights as a dict", lambda e: tavenor.cluster(
        e[0], e[2], tavenor.importance(e[0], dict(zip(listed_frame()["Gene"], listed_frame()["FC"]))),
        listed_frame()["Gene"].to_numpy(), size=30), None, "the same"),
    ("weights as a Series indexed by name", lambda e: tavenor.cluster(
        e[0], e[2], tavenor.importance(e[0], listed_frame().set_index("Gene")["FC"]), e[1], size=30), None,
     "the same"),
    # Bad identifiers.
    ("a missing name", lambda e: tavenor.cluster(e[0], e[2], e[3], pandas.Series(["FAM38", None]), size=30),
     (ValueError, "seeds: 1 gene name is missing (None or NaN) at position 1; drop them first"),
     "an empty line holds no gene"),
    ("float IDs", lambda e: tavenor.cluster(e[0], e[2], e[3], pandas.Series([10010.0, 7157.0]), size=30),
     (ValueError, "seeds: a Series of floats under the index 0..1 gives no gene names"),
     "a file holds the text as written; a float column would write 10010.0"),
    ("float IDs in a list", lambda e: tavenor.cluster(e[0], e[2], e[3], [10010.0], size=30),
     (ValueError, "seeds: gene names are text or integers, not floats (10010.0)"), "as above"),
    ("weights without names", lambda e: tavenor.importance(e[0], listed_frame()["FC"]),
     (ValueError, "weights: a Series of floats under the index 0..39 gives no gene names"),
     "a gene list line starts with its gene's name"),
    ("a weight array of another length", lambda e: tavenor.importance(e[0], numpy.ones(5)),
     (ValueError, "weights: an array of 5 numbers without names; give genes="), "a gene list line starts with its "
     "gene's name"),
    ("True/False mask", lambda e: tavenor.cluster(e[0], e[2], e[3], pandas.Series([True], index=["FAM38"]),
                                                  size=30),
     (TypeError, "seeds: a Series of True/False; select the genes first"), "no such file"),
    ("a three-column DataFrame", lambda e: tavenor.importance(e[0], pandas.DataFrame({"a": ["FAM38"], "b": [1.0],
                                                                                      "c": [2.0]})),
     (TypeError, "weights: a DataFrame of 3 columns; give a list or array of names"),
     "a gene list header of 3 fields is refused"),
    ("the network as genes", lambda e: tavenor.importance(e[0], e[0]),
     (TypeError, "weights: Network is not a form of genes; give a list or array of names"), "no such file"),
    # Names outside the network: the program's words and counts.
    ("no seed in the network", lambda e: tavenor.cluster(e[0], e[2], e[3], ["fam38", "col58a"], size=30),
     (tavenor.Error, NO_SEED), "stops with the same message, status 255"),
    ("integer IDs on a symbol network", lambda e: tavenor.importance(e[0], [7157, 4193]),
     (tavenor.Error, NO_SEED), "the same"),
    # Weights.
    ("a NaN weight", lambda e: tavenor.importance(e[0], {"FAM38": numpy.nan, "COL58A": 1.0}),
     (ValueError, "weights: 1 gene has a missing (NaN) weight: FAM38"), "a weight nan in a file reads as 0"),
    ("an infinite weight", lambda e: tavenor.importance(e[0], {"FAM38": numpy.inf, "COL58A": 1.0}),
     (ValueError, "weights: 1 gene has an infinite weight: FAM38"), "inf in a file reads as 0"),
    ("all weights 0", lambda e: tavenor.importance(e[0], {"FAM38": 0.0, "COL58A": 0.0}),
     (tavenor.Error, IMPROPER + " (every network gene weighs 0)"), "-G stops with the same message"),
    ("text weights", lambda e: tavenor.importance(e[0], {"FAM38": "high"}),
     (TypeError, "weights: weights must be numbers"), "text that is not a number reads as 0"),
    # Importance scores.
    ("scores of some genes only", lambda e: tavenor.cluster(e[0], e[2], e[3].iloc[:-5], e[1], size=30),
     (ValueError, "importance: no score for 5 of the 320 network genes: "), "a score file's missing genes keep "
     "their initial weight"),
    ("a NaN score", lambda e: tavenor.cluster(e[0], e[2], e[3].where(e[3].index != e[0].genes[0]), e[1], size=30),
     (ValueError, "importance: 1 gene has no finite value (NaN or inf): "), "a score nan in a file reads as 0"),
    ("scores as a list", lambda e: tavenor.cluster(e[0], e[2], list(e[3]), e[1], size=30),
     (TypeError, "importance: one score per network gene, as a Series indexed by gene"), "no such file"),
    # Kernels.
    ("a float32 kernel", lambda e: tavenor.cluster(e[0], e[2].astype(numpy.float32), e[3], e[1], size=30),
     (TypeError, "the kernel must hold float64 values, not float32"), "a kernel file is read as doubles"),
    ("a kernel with NaN", lambda e: tavenor.cluster(e[0], with_nan(e[2]), e[3], e[1], size=30),
     (ValueError, "the kernel holds NaN at row 3, column 5: every value of a kernel is a finite number"),
     "refused: Wrong with the diffusion kernel matrix file!"),
    ("a kernel of the wrong shape", lambda e: tavenor.cluster(e[0], numpy.eye(3), e[3], e[1], size=30),
     (ValueError, "the kernel must be a 320 x 320 matrix of numbers"), "refused: Wrong with the diffusion kernel "
     "matrix file!"),
    ("a DataFrame kernel", lambda e: tavenor.cluster(e[0], pandas.DataFrame(e[2]), e[3], e[1], size=30),
     (TypeError, "the kernel is a DataFrame without gene names"), "no such file"),
    ("a sparse kernel", lambda e: tavenor.cluster(e[0], scipy.sparse.csr_matrix(e[2]), e[3], e[1], size=30),
     (TypeError, "the kernel is a sparse matrix"), "no such file"),
    ("a list kernel", lambda e: tavenor.scan(e[0], e[2].tolist(), e[3], e[1]),
     (TypeError, "the kernel must be a tavenor.Kernel (what tavenor.diffusion_kernel and tavenor.read_kernel_file "
                 "give) or a numpy array of float64, not list"), "no such file"),
    ("a C-ordered copy", lambda e: tavenor.cluster(e[0], numpy.ascontiguousarray(e[2]), e[3], e[1], size=30),
     None, "the same kernel"),
    # Enrichment inputs.
    ("gene sets as a dict", lambda e: tavenor.gene_set_enrichment(reference(e), {"S": ["FAM38"]}).attrs["sets"],
     1, "a GMT file of that line"),
    ("module files without their network", lambda e: tavenor.gene_set_enrichment(
        tavenor.formats.ModuleFiles(None, None, None), {"S": ["FAM38"]}),
     (TypeError, "modules read from their files do not carry their network: pass network="), "no such file"),
    ("a table as modules", lambda e: tavenor.gene_set_enrichment(pandas.DataFrame(), {"S": ["FAM38"]}),
     (TypeError, "modules: give what tavenor.cluster or tavenor.read_modules returns, not DataFrame"),
     "no such file"),
    # Edges of mixed widths: the first edge's width is every edge's, as a file's lines are
    # split alike, never a weight dropped or a traceback from inside.
    ("an edge with a weight after edges without", lambda e: tavenor.Network.from_edges([("A", "B"), ("B", "C", 2.0)]),
     (ValueError, "edges: every edge has 2 fields like the first one"), "a line's third field is its weight"),
    ("an edge without a weight after weighted edges", lambda e: tavenor.Network.from_edges(
        [("A", "B", 2.0), ("B", "C")]), (ValueError, "edges: every edge has 3 fields like the first one"),
     "a line's third field is its weight"),
    # Objects where a file or a network belongs.
    ("a DataFrame given to Network", lambda e: tavenor.Network(listed_frame()),
     (TypeError, "Network: make one with tavenor.read_network(path), Network.from_edges(edges) or "
      "Network.from_networkx(graph), not Network(DataFrame)"), "no such file"),
    ("a kernel file that is not there", lambda e: tavenor.read_kernel_file(os.path.join(EXAMPLE, "none.npy"), e[0]),
     (tavenor.Error, "Unable to open the diffusion kernel file!"), "the same message"),
    ("a DataFrame as the kernel file", lambda e: tavenor.read_kernel_file(pandas.DataFrame(e[2]), e[0]),
     (TypeError, "the kernel file: give its path (str or os.PathLike), not DataFrame"), "no such file"),
    ("a table of edges as the kernel file's network", lambda e: tavenor.read_kernel_file(NETWORK, listed_frame()),
     (TypeError, "network must be a tavenor.Network, not DataFrame"), "no such file"),
    # Result files read back.
    ("a .npy kernel as a result file", lambda e: tavenor.read_neighborhood(scratch_file("k.npy", npy_bytes())),
     (tavenor.Error, os.path.join(_SCRATCH, "k.npy") + ": this is not a text file (it holds a NUL byte), expected "
      "a neighborhood file"), "not its file"),
    ("a result file in Latin-1", lambda e: tavenor.read_neighborhood(scratch_file("latin.txt", b"G\xe9ne\n")),
     (tavenor.Error, os.path.join(_SCRATCH, "latin.txt") + ": line 1: wrong header 'G\\xe9ne', expected a "
      "neighborhood file"), "not its file"),
    ("a Series as a result file's path", lambda e: tavenor.read_neighborhood(pandas.Series([NETWORK])),
     (TypeError, "a neighborhood file (JOB_neighborhood.txt): give its path (str or os.PathLike) or an open text "
      "file, not Series"), "no such file"),
    ("a number as a result file's path", lambda e: tavenor.read_significance(float("nan")),
     (TypeError, "a significance file (JOB_significance_S_N.txt): give its path"), "no such file"),
    ("a file of another kind", lambda e: tavenor.read_neighborhood(NETWORK),
     (tavenor.Error, NETWORK + ": line 1: wrong header 'GeneA\\tGeneB\\tScore', expected a neighborhood file"),
     "not its file"),
    ("a folder as a result file", lambda e: tavenor.read_significance_scan(EXAMPLE),
     (tavenor.Error, EXAMPLE + ": is a directory, expected a neighborhood significance file"), "not its file"),
]


def with_nan(kernel):
    copy = numpy.array(kernel)
    copy[3, 5] = numpy.nan
    return copy


@pytest.mark.parametrize("case, call, expected, program", CASES, ids=[case[0] for case in CASES])
def test_misuse(example, case, call, expected, program):
    with warnings.catch_warnings():
        # The example's list names 5 genes the network lacks: counted in a warning, tested below.
        warnings.simplefilter("ignore", tavenor.InputWarning)
        if expected is None:
            got = call(example)
            pandas.testing.assert_series_equal(got.membership, reference(example).membership)
        elif isinstance(expected, tuple):
            kind, start = expected
            with pytest.raises(kind) as raised:
                call(example)
            message = str(raised.value)
            assert message.startswith(start), message
            # A message names the problem briefly; it never prints the data.
            assert len(message) < 700 and "array([" not in message and "\n" not in message
        else:
            assert call(example) == expected


def test_seeds_outside_the_network_are_counted_as_the_program_counts_them(example, tmp_path):
    network, weights, kernel, scores = example
    given = list(listed_frame()["Gene"][:10]) + ["fam38", "NOT_A_GENE", "col58a"]
    path = tmp_path / "list.tsv"
    path.write_text("Gene\n" + "".join(g + "\n" for g in given))
    done = run_program(str(tmp_path), "--network", NETWORK, "--gene_list", str(path), "-D", "-G", "-j", "job")
    counts = re.findall(r"There are \d+ seed genes in the initial seed gene list!\n"
                        r"Filtered with the gene network, there are \d+ seed genes!", done.stdout)
    assert counts
    with pytest.warns(tavenor.InputWarning) as caught:
        tavenor.cluster(network, kernel, scores, given, size=30)
    message = str(caught[0].message)
    assert message.startswith(counts[0].replace("\n", " "))
    # The genes the program writes to its seed file are those named, with what they may be.
    missing = (tmp_path / "job_seed_genes_not_in_network.txt").read_text().split()
    assert all(gene in message for gene in missing)
    assert "fam38 vs FAM38" in message and "ignoring case" in message


@pytest.mark.parametrize("given, stop", [
    (["fam38", "col58a"], NO_SEED),
    ({"FAM38": 0.0, "COL58A": 0.0}, IMPROPER),
])
def test_what_stops_the_program_stops_the_package_with_its_words(example, tmp_path, given, stop):
    network = example[0]
    path = tmp_path / "list.tsv"
    if isinstance(given, dict):
        path.write_text("Gene\tFC\n" + "".join(f"{g}\t{w}\n" for g, w in given.items()))
    else:
        path.write_text("Gene\n" + "".join(g + "\n" for g in given))
    done = run_program(str(tmp_path), "--network", NETWORK, "--gene_list", str(path), "-D", "-G", "-j", "job")
    assert done.returncode == 255 and stop in done.stderr
    with pytest.raises(tavenor.Error, match=re.escape(stop)):
        tavenor.importance(network, given)


def test_a_kernel_file_with_nan_is_refused_by_the_program(example, tmp_path):
    network, weights, kernel, scores = example
    path = tmp_path / "kernel.txt"
    rows = ["".join(f"{v:g}\t" for v in row) for row in with_nan(kernel)]
    path.write_text("\n".join(rows) + "\n")
    done = run_program(str(tmp_path), "--network", NETWORK, "--gene_list", GENE_LIST, "--diffusion_kernel",
                       str(path), "-G", "-C")
    assert done.returncode == 255 and "Wrong with the diffusion kernel matrix file!" in done.stderr


GRAPH_CASES = [
    # (case, graph edges and its kind, keyword arguments, expected, what the program does)
    ("directed", ("DiGraph", [("A", "B", {"weight": 1.0}), ("B", "A", {"weight": 3.0})]), {},
     (TypeError, "a directed graph: the network is undirected"), "a file's second line of a pair is ignored"),
    ("multigraph", ("MultiGraph", [("A", "B", {"weight": 1.0}), ("A", "B", {"weight": 3.0})]), {},
     (TypeError, "a multigraph: a pair of genes has one weight"), "the same"),
    ("attribute of another case", ("Graph", [("A", "B", {"score": 2.0}), ("B", "C", {"score": 3.0})]),
     {"weight": "Score"}, (ValueError, "2 of the 2 edges have no attribute 'Score'; did you mean 'score'?"),
     "a third column is a weight whatever its header"),
    ("attribute on some edges", ("Graph", [("A", "B", {"score": 2.0}), ("B", "C", {})]), {"weight": "score"},
     (ValueError, "1 of the 2 edges have no attribute 'score' (B-C)"), "a line without its weight reads as 0"),
    ("NaN weight", ("Graph", [("A", "B", {"weight": numpy.nan}), ("B", "C", {"weight": 1.0})]), {},
     (ValueError, "edges: 1 edge has a weight that is NaN or infinite: A-B (nan)"), "nan in a file reads as 0"),
    ("float node IDs", ("Graph", [(10010.0, 7157.0, {})]), {},
     (ValueError, "nodes: gene names are text or integers, not floats (10010.0"), "names are written text"),
    ("integer node IDs", ("Graph", [(10010, 7157, {})]), {}, ["10010", "7157"], "names as written"),
    ("unweighted by default", ("Graph", [("A", "B", {"kind": "x"})]), {}, ["A", "B"], "a two-column network"),
]


@pytest.mark.parametrize("case, graph, keywords, expected, program", GRAPH_CASES,
                         ids=[case[0] for case in GRAPH_CASES])
def test_graph_misuse(case, graph, keywords, expected, program):
    networkx = pytest.importorskip("networkx")
    kind, edges = graph
    made = getattr(networkx, kind)()
    made.add_edges_from(edges)
    if isinstance(expected, tuple):
        with pytest.raises(expected[0]) as raised:
            tavenor.Network.from_networkx(made, **keywords)
        assert str(raised.value).startswith(expected[1]), str(raised.value)
    else:
        assert tavenor.Network.from_networkx(made, **keywords).genes == expected


def test_isolated_nodes_are_named_in_a_warning():
    networkx = pytest.importorskip("networkx")
    graph = networkx.Graph([("A", "B"), ("C", "C")])
    graph.add_node("D")
    with pytest.warns(tavenor.InputWarning, match="2 nodes have no edge to another node and are not in the "
                                                  "network: C, D"):
        network = tavenor.Network.from_networkx(graph)
    assert network.genes == ["A", "B"]
    back = network.to_networkx()
    assert sorted(back.edges(data="weight")) == [("A", "B", 1.0)]


def test_module_files_give_the_enrichment_of_their_clustering(example, tmp_path):
    network, weights, kernel, scores = example
    clustering = reference(example)
    clustering.write("job", tmp_path, restart=0.5, beta=0.01)
    read = tavenor.read_modules("job", size=30, neighborhood=0.1, folder=tmp_path)
    sets = os.path.join(EXAMPLE, "gene_sets.gmt")
    pandas.testing.assert_frame_equal(tavenor.gene_set_enrichment(read, sets, network=network),
                                      tavenor.gene_set_enrichment(clustering, sets))


def test_a_kernel_read_from_its_file_carries_its_coefficient(example, tmp_path):
    network, weights, kernel, scores = example
    done = run_program(str(tmp_path), "--network", NETWORK, "--gene_list", GENE_LIST, "-D", "-G", "-j", "job")
    assert done.returncode == 0, done.stderr
    read = tavenor.read_kernel_file(tmp_path / "job_diffusion_kernel_0.01.txt", network)
    # The recipe of docs/howto/python.md: cluster the kernel as read back, then write the files.
    paths = tavenor.cluster(network, read, scores, weights, size=30).write("py", tmp_path)
    assert "diffusion kernel coefficient: 0.01\n" in open(paths[1]).read()
    renamed = tmp_path / "kernel.txt"
    os.rename(tmp_path / "job_diffusion_kernel_0.01.txt", renamed)
    with pytest.raises(tavenor.Error, match="give beta="):
        tavenor.cluster(network, tavenor.read_kernel_file(renamed, network), scores, weights).write("py", tmp_path)


# Names travel with numbers. (case, call on (network, weights, kernel, scores, order), expected)
# with expected: None (the reference's modules, read by name), ("raises", type, start of the
# message), ("warns", category, start of the message) or ("value", what the call returns).
def shuffled(ex):
    return numpy.random.default_rng(7).permutation(len(ex[0].genes))


def ids_network():
    """A network of Entrez IDs, and a result table of them the way a user filters one."""
    network = tavenor.Network.from_edges([(1, 2), (2, 3), (3, 4), (4, 5), (5, 1), (2, 6), (6, 175), (175, 4669)])
    table = pandas.DataFrame({"Gene": [2, 175, 4669, 6, 3], "padj": [0.5, 0.01, 0.02, 0.03, 0.09]})
    return network, table


def other_network():
    return tavenor.Network.from_edges([("X1", "X2"), ("X2", "X3")])


NAME_CASES = [
    # A kernel that knows its genes.
    ("a kernel re-ordered by numpy.ix_", lambda e: tavenor.cluster(
        e[0], e[2][numpy.ix_(shuffled(e), shuffled(e))], e[3], e[1], size=30), None),
    ("a kernel re-ordered in two steps", lambda e: tavenor.cluster(
        e[0], e[2][shuffled(e)][:, shuffled(e)], e[3], e[1], size=30), None),
    ("a bare kernel in another order with its genes", lambda e: tavenor.cluster(
        e[0], numpy.asarray(e[2])[numpy.ix_(shuffled(e), shuffled(e))], e[3].iloc[shuffled(e)], e[1], size=30,
        genes=[e[0].genes[i] for i in shuffled(e)]), None),
    ("a DataFrame kernel with gene names in another order", lambda e: tavenor.cluster(e[0], pandas.DataFrame(
        numpy.asarray(e[2]), index=e[0].genes, columns=e[0].genes).iloc[shuffled(e), shuffled(e)], e[3], e[1],
        size=30), None),
    ("a bare kernel without genes", lambda e: tavenor.cluster(e[0], numpy.asarray(e[2]), e[3], e[1], size=30),
     ("warns", FutureWarning, "the kernel: an array without gene names is taken in network.genes order; give "
                              "genes=")),
    ("a kernel of another network", lambda e: tavenor.cluster(
        other_network(), e[2][:3, :3], {"X1": 1.0, "X2": 2.0, "X3": 3.0}, ["X1"]),
     ("raises", ValueError, "the kernel: its row 1 is gene 'ADAM10C', which is not in the network")),
    ("a kernel with a gene missing", lambda e: tavenor.scan(e[0], e[2][1:, 1:], e[3], e[1]),
     ("raises", ValueError, "the kernel: network gene 'ADAM10C' has no row (319 of the network's 320 genes have "
                            "one)")),
    ("genes= of another length", lambda e: tavenor.cluster(e[0], numpy.asarray(e[2]), e[3], e[1],
                                                           genes=e[0].genes[:5]),
     ("raises", ValueError, "genes: 5 names for the 320 values of the kernel")),
    ("a numpy result of a kernel has no names", lambda e: numpy.sort(e[2], axis=1).genes, ("value", None)),
    ("a kernel computed here knows its genes and beta", lambda e: (e[2].genes == e[0].genes, e[2].beta),
     ("value", (True, 0.01))),
    ("a kernel is numpy's: reductions give numbers", lambda e: (type(e[2].sum()), type(e[2].max())),
     ("value", (numpy.float64, numpy.float64))),
    ("a slice keeps its genes", lambda e: e[2][5:9, 5:9].genes == e[0].genes[5:9], ("value", True)),
    ("a pickled kernel keeps its genes and beta", lambda e: (lambda k: (k.genes == e[0].genes, k.beta))(
        __import__("pickle").loads(__import__("pickle").dumps(e[2]))), ("value", (True, 0.01))),
    # Scores and weights by name.
    ("sorted scores as a bare array", lambda e: tavenor.cluster(
        e[0], e[2], e[3].sort_values().to_numpy(), e[1], size=30),
     ("warns", FutureWarning, "importance: an array without gene names is taken in network.genes order")),
    ("sorted scores as an array with their genes", lambda e: tavenor.cluster(
        e[0], e[2], e[3].sort_values().to_numpy(), e[1], size=30, genes=e[3].sort_values().index), None),
    ("sorted scores as a Series", lambda e: tavenor.cluster(e[0], e[2], e[3].sort_values(), e[1], size=30), None),
    ("weights as an array with their genes", lambda e: tavenor.cluster(e[0], e[2], tavenor.importance(
        e[0], listed_frame()["FC"].to_numpy(), genes=listed_frame()["Gene"]), e[1], size=30), None),
    ("filtered Entrez IDs are IDs", lambda e: tavenor.importance(ids_network()[0], (lambda t: t[t.padj < 0.1][
        "Gene"].iloc[1:])(ids_network()[1])).equals(tavenor.importance(ids_network()[0], ["4669", "6", "3"])),
     ("value", True)),
    ("weights under row numbers", lambda e: tavenor.importance(e[0], listed_frame()["FC"][listed_frame()["FC"] > 0]),
     ("raises", ValueError, "weights: a Series indexed by unnamed integers (")),
    ("weights under a named index of IDs", lambda e: tavenor.importance(ids_network()[0], ids_network()[1].set_index(
        "Gene")["padj"]).loc["175"] > 0, ("value", True)),
    ("a gene listed twice with other weights", lambda e: tavenor.importance(
        e[0], pandas.DataFrame({"g": ["FAM38", "COL58A", "FAM38"], "w": [2.0, 1.0, 5.0]})),
     ("warns", tavenor.InputWarning, "weights: 1 gene is listed more than once with different weights; the first "
                                     "is kept, as the gene list reader keeps a gene's first line: e.g. FAM38 weighs "
                                     "2, then 5")),
    # Edge tables and graphs.
    ("an edge table of four columns", lambda e: tavenor.Network.from_edges(pandas.DataFrame(
        {"GeneA": ["A"], "GeneB": ["B"], "source_id": [7], "Score": [0.5]})),
     ("raises", ValueError, "edges: a table of 4 columns (GeneA, GeneB, source_id and 1 more): name the column of "
                            "the weights, e.g. weight='Score'")),
    ("an edge table with its weight column named", lambda e: tavenor.Network.from_edges(pandas.DataFrame(
        {"GeneA": ["A"], "GeneB": ["B"], "source_id": [7], "Score": [0.5]}), weight="Score").adjacency.sum(),
     ("value", 1.0)),
    ("a weight column that is not there", lambda e: tavenor.Network.from_edges(pandas.DataFrame(
        {"GeneA": ["A"], "GeneB": ["B"], "Score": [0.5]}), weight="score"),
     ("raises", ValueError, "weight: 'score' is not a column of the edge table after its two gene columns")),
    ("a pair given twice with other weights", lambda e: tavenor.Network.from_edges(
        [("A", "B", 1.0), ("B", "A", 3.0), ("B", "C", 1.0)]),
     ("warns", tavenor.InputWarning, "edges: 1 pair is given more than once with different weights; the first is "
                                     "kept, as the network reader keeps a pair's first line: e.g. A-B weighs 1, "
                                     "then 3")),
    # Every argument checked in words.
    ("permutations=2.5", lambda e: tavenor.significance(e[0], e[2], e[1], e[1], permutations=2.5),
     ("raises", ValueError, "permutations must be a whole number, not 2.5")),
    ("permutations=2**64", lambda e: tavenor.significance(e[0], e[2], e[1], e[1], permutations=2 ** 64),
     ("raises", ValueError, "permutations must be a whole number from 0 to 18446744073709551615, not "
                            "18446744073709551616")),
    ("a Series as random_seed", lambda e: tavenor.significance(e[0], e[2], e[1], e[1], random_seed=e[3]),
     ("raises", TypeError, "random_seed must be a whole number, not a Series of float64")),
    ("importance's arguments swapped", lambda e: tavenor.importance(e[0], 0.5, e[1]),
     ("raises", TypeError, "restart must be a number, not a Series of float64")),
    ("a Series as the neighborhood", lambda e: tavenor.cluster(e[0], e[2], e[3], e[1], neighborhood=e[3]),
     ("raises", TypeError, "neighborhood must be a number, not a Series of float64")),
    ("a text size", lambda e: tavenor.cluster(e[0], e[2], e[3], e[1], size="30"),
     ("raises", TypeError, "size must be a number, not a str")),
    ("a method that is not one", lambda e: tavenor.diffusion_kernel(e[0], method="fast"),
     ("raises", ValueError, 'method must be "auto", "expansion" or "dense", not \'fast\'')),
    ("a Series as the level", lambda e: tavenor.scan(e[0], e[2], e[3], e[1], level=e[3]),
     ("raises", ValueError, "level must be 1, 2, 3 or 4, not a Series of float64")),
    ("a number as the folder", lambda e: reference(e).write("job", 3),
     ("raises", TypeError, "folder: give its path (str or os.PathLike), not int")),
    ("a kernel_format that is not one", lambda e: reference(e).write_all("job", _SCRATCH, kernel=e[2],
                                                                        kernel_format="csv"),
     ("raises", ValueError, 'kernel_format must be "text" or "npy", not \'csv\'')),
    ("the importance file of another network", lambda e: tavenor.read_importance_file(
        scratch_file("x_gene_importance_0.5.txt", b"Gene\tImportance\nX1\t0.5\nX2\t0.25\n"), e[0]),
     ("raises", tavenor.Error, os.path.join(_SCRATCH, "x_gene_importance_0.5.txt") + ": none of its genes is in the "
                               "network: the importance file of another network?")),
    # Results carry the parameters that made them.
    ("an importance file gives its restart", lambda e: tavenor.read_importance_file(scratch_file(
        "y_gene_importance_0.3.txt", b"Gene\tImportance\n" + b"".join(
            g.encode() + b"\t1\n" for g in e[0].genes)), e[0]).attrs["restart"], ("value", 0.3)),
    ("significance knows its restart and permutations", lambda e: (lambda r: (r.restart, r.permutations))(
        tavenor.significance(e[0], e[2], e[1], e[1], size=30, permutations=3, restart=0.4)), ("value", (0.4, 3))),
]


@pytest.mark.parametrize("case, call, expected", NAME_CASES, ids=[case[0] for case in NAME_CASES])
def test_names_travel_with_numbers(example, case, call, expected):
    ex = example
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if expected is None:
            got = call(ex)
            pandas.testing.assert_series_equal(got.membership, reference(ex).membership)
            assert not [w for w in caught if issubclass(w.category, FutureWarning)], caught[0].message
            return
        if expected[0] == "raises":
            with pytest.raises(expected[1]) as raised:
                call(ex)
            message = str(raised.value)
            assert message.startswith(expected[2]), message
            assert len(message) < 700 and "array([" not in message and "\n" not in message
        elif expected[0] == "warns":
            call(ex)
            said = [str(w.message) for w in caught if issubclass(w.category, expected[1])]
            assert any(m.startswith(expected[2]) for m in said), said
        else:
            assert call(ex) == expected[1]


def test_a_graph_weighed_under_another_name_is_named():
    networkx = pytest.importorskip("networkx")
    graph = networkx.Graph([("A", "B", {"Score": 2.0}), ("B", "C", {"Score": 3.0})])
    with pytest.warns(tavenor.InputWarning, match="the edges have no attribute 'weight' but each has a number "
                                                  "under 'Score': the network is unweighted"):
        tavenor.Network.from_networkx(graph)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert tavenor.Network.from_networkx(graph, weight="Score").adjacency.sum() == 10.0
        tavenor.Network.from_networkx(graph, weight=None)


def test_a_missing_genes_warning_is_given_once_per_network(example):
    weights = tavenor.read_gene_list(GENE_LIST)
    network = tavenor.read_network(NETWORK)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        kernel = tavenor.diffusion_kernel(network)
        scores = tavenor.importance(network, weights)
        tavenor.cluster(network, kernel, scores, weights, size=30)
        tavenor.scan(network, kernel, scores, weights)
        tavenor.importance(network, weights)
    missing = [w for w in caught if "listed genes are not in the network" in str(w.message)]
    assert len(missing) == 1, [str(w.message) for w in missing]


def test_a_kernel_read_back_and_scores_made_here_write_their_files(example, tmp_path):
    network, weights, kernel, scores = example
    paths = tavenor.write_kernel_file("k", kernel, network, folder=tmp_path, kernel_format="text")
    read = tavenor.read_kernel_file(paths[0], network)
    written = tavenor.cluster(network, read, scores, weights, size=30).write("py", tmp_path)
    block = open(written[1]).read()
    assert "diffusion kernel coefficient: 0.01\n" in block and "0.5" in block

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
     (ValueError, "weights: an array of numbers holds one weight per network gene in gene order, shape (320,), "
                  "not (5,)"), "a gene list line starts with its gene's name"),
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
     (TypeError, "the kernel is a DataFrame: give a numpy array"), "no such file"),
    ("a sparse kernel", lambda e: tavenor.cluster(e[0], scipy.sparse.csr_matrix(e[2]), e[3], e[1], size=30),
     (TypeError, "the kernel is a sparse matrix"), "no such file"),
    ("a list kernel", lambda e: tavenor.scan(e[0], e[2].tolist(), e[3], e[1]),
     (TypeError, "the kernel must be a numpy array of 320 x 320 float64 values, not list"), "no such file"),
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
    # The README's recipe: cluster the kernel as read back, then write the files.
    paths = tavenor.cluster(network, read, scores, weights, size=30).write("py", tmp_path)
    assert "diffusion kernel coefficient: 0.01\n" in open(paths[1]).read()
    renamed = tmp_path / "kernel.txt"
    os.rename(tmp_path / "job_diffusion_kernel_0.01.txt", renamed)
    with pytest.raises(tavenor.Error, match="give beta="):
        tavenor.cluster(network, tavenor.read_kernel_file(renamed, network), scores, weights).write("py", tmp_path)

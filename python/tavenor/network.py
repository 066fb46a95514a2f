"""The gene network and the candidate gene list, read by the program's own readers."""

import math
import os

import numpy
import pandas
import scipy.sparse

from . import _core

__all__ = ["Network", "read_network", "read_gene_list"]


def _path(path):
    return os.fsdecode(os.fspath(path))


def _text(value, what):
    text = value if isinstance(value, str) else str(value)
    if not text or "\t" in text or "\n" in text or "\r" in text:
        raise _core.Error(f"{what} {value!r} is empty or holds a tab or a line end")
    return text


class Network:
    """A gene interaction network, as the program holds it.

    Attributes
    ----------
    genes : list of str
        The gene names in gene order (ascending byte order of the names): row and column
        i of the adjacency and of every kernel belong to ``genes[i]``.
    adjacency : scipy.sparse.csr_matrix, shape (n, n)
        The absolute edge weights, symmetric, an empty diagonal.
    """

    def __init__(self, handle):
        self._handle = handle
        self.genes = handle.genes
        self._index = None
        self._adjacency = None

    @property
    def adjacency(self):
        if self._adjacency is None:
            indptr, indices, data = self._handle.csr()
            n = len(self.genes)
            self._adjacency = scipy.sparse.csr_matrix((data, indices, indptr), shape=(n, n))
        return self._adjacency

    def __len__(self):
        return len(self.genes)

    def __repr__(self):
        return f"<tavenor.Network: {len(self.genes)} genes, {self.adjacency.nnz // 2} edges>"

    def index(self, gene):
        """Row of `gene` in the adjacency and the kernel. Raises KeyError for another name."""
        if self._index is None:
            self._index = {g: i for i, g in enumerate(self.genes)}
        return self._index[gene]

    @classmethod
    def from_edges(cls, edges):
        """A network from gene pairs, refused and merged exactly as a network file would be.

        Parameters
        ----------
        edges : pandas.DataFrame or iterable of (a, b) or (a, b, weight)
            A DataFrame's first two columns name the genes and a third, when there is
            one, holds the weights. Pairs with a weight and pairs without cannot be mixed.

        Returns
        -------
        Network
            As read_network gives it for a file of these lines: the absolute weight is used,
            a pair named twice keeps its first weight, a pair of one gene is dropped.

        Raises
        ------
        tavenor.Error
            A gene name that is empty or holds a tab or line end; pairs of different lengths.
        """
        if isinstance(edges, pandas.DataFrame):
            if edges.shape[1] < 2:
                raise _core.Error("the edge table needs two columns of genes (and a third of weights)")
            rows = edges.iloc[:, :3].itertuples(index=False, name=None)
        else:
            rows = edges
        lines = []
        width = None
        for row in rows:
            row = tuple(row)
            if width is None:
                width = len(row)
                if width not in (2, 3):
                    raise _core.Error(f"an edge is (a, b) or (a, b, weight), not {row!r}")
            elif len(row) != width:
                raise _core.Error(f"edge {row!r} does not have {width} fields like the first one")
            fields = [_text(row[0], "gene"), _text(row[1], "gene")]
            if width == 3:
                # repr gives the shortest text that reads back as the same double.
                fields.append(repr(float(row[2])))
            lines.append("\t".join(fields))
        header = "GeneA\tGeneB\tWeight" if width == 3 else "GeneA\tGeneB"
        text = header + "\n" + "".join(line + "\n" for line in lines)
        return cls(_core.network_from_text(text.encode("utf-8", "surrogateescape")))

    @classmethod
    def from_networkx(cls, graph, weight="weight"):
        """A network from a networkx graph, as from_edges reads its edges.

        Parameters
        ----------
        graph : networkx.Graph
            Node names become gene names (through str()).
        weight : str or None
            The edge attribute holding the weight; None, or an attribute no edge has, gives
            every pair the weight 1. An edge without it, when others have it, weighs 1.

        Returns
        -------
        Network

        Raises
        ------
        tavenor.Error
            A node name that is empty or holds a tab or line end.
        """
        weighted = weight is not None and any(weight in data for _, _, data in graph.edges(data=True))
        if weighted:
            edges = ((a, b, data.get(weight, 1.0)) for a, b, data in graph.edges(data=True))
        else:
            edges = ((a, b) for a, b in graph.edges())
        edges = list(edges)
        if not edges:
            raise _core.Error("the graph has no edges")
        return cls.from_edges(edges)


def read_network(path):
    """Reads a network file (plain or gzip) as the program does: gene pairs, optional weights.

    Parameters
    ----------
    path : str or os.PathLike
        A header line (2 or 3 fields), then one tab-separated gene pair per line.

    Returns
    -------
    Network

    Raises
    ------
    tavenor.Error
        With the program's message: a file that cannot be opened or read, a damaged or cut
        gzip file, a header with neither 2 nor 3 fields.
    """
    return Network(_core.read_network(_path(path)))


def read_gene_list(path, weight_threshold=None):
    """Reads a gene list file (plain or gzip): weights indexed by gene, in gene order.

    Parameters
    ----------
    path : str or os.PathLike
        A header line (1 or 2 fields), then one gene per line with an optional weight.
    weight_threshold : float, optional
        The program's -w: with a weighted list, only genes whose absolute weight reaches it
        are seeds.

    Returns
    -------
    pandas.Series
        The absolute weight of each listed gene (1 without weights), float64, named
        "weight"; ``.attrs["seeds"]`` holds the seed genes.

    Raises
    ------
    tavenor.Error
        With the program's message: a file that cannot be read, a bad header, no seed gene.
    """
    threshold = 0.0 if weight_threshold is None else float(weight_threshold)
    if not threshold >= 0 or math.isinf(threshold):
        raise ValueError(f"weight_threshold must be a number of 0 or more, not {weight_threshold!r}")
    genes, weights, seeds = _core.read_gene_list(_path(path), threshold)
    series = pandas.Series(numpy.asarray(weights, dtype=numpy.float64), index=pandas.Index(genes, name="gene"),
                           name="weight")
    series.attrs["seeds"] = list(seeds)
    return series

"""The gene network and the candidate gene list, read by the program's own readers."""

import math
import numbers
import sys
import os
import warnings
from typing import Optional, Union

import numpy
import pandas
import scipy.sparse

from . import _core
from . import genes

# from_networkx's weight when none is given: "weight" if an edge has it, else unweighted.
_DEFAULT_WEIGHT = object()

__all__ = ["Network", "read_network", "read_gene_list"]


def _path(path, what="the network file"):
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{what}: give its path (str or os.PathLike), not {type(path).__name__}")
    return os.fsdecode(os.fspath(path))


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
        if not isinstance(handle, _core.Network):
            raise TypeError("Network: make one with tavenor.read_network(path), Network.from_edges(edges) or "
                            f"Network.from_networkx(graph), not Network({type(handle).__name__})")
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
        return self._gene_index()[gene]

    def _gene_index(self):
        if self._index is None:
            self._index = {g: i for i, g in enumerate(self.genes)}
        return self._index

    @classmethod
    def from_edges(cls, edges, weight=None):
        """A network from gene pairs, refused and merged exactly as a network file would be.

        Parameters
        ----------
        edges : pandas.DataFrame or iterable of (a, b) or (a, b, weight)
            A DataFrame's first two columns name the genes and a third, when there is
            one, holds the weights; a table of more columns needs `weight`. Pairs with a
            weight and pairs without cannot be mixed. Genes are named as everywhere in the
            package: text, or integers as written.
        weight : str, optional
            The column of a DataFrame that holds the weights (the first two name the genes).

        Returns
        -------
        Network
            As read_network gives it for a file of these lines: the absolute weight is used,
            a pair named twice keeps its first weight, a pair of one gene is dropped.

        Raises
        ------
        ValueError
            A gene name that is missing, a float, empty or holds a tab or line end; a weight
            that is NaN or infinite (a file's reader would read it as 0); pairs of different
            lengths.

        Examples
        --------
        >>> network = tavenor.Network.from_edges([("TP53", "MDM2", 0.9), ("MDM2", "CDKN1A", 0.4)])
        >>> network.genes
        ['CDKN1A', 'MDM2', 'TP53']
        """
        if weight is not None and not isinstance(edges, pandas.DataFrame):
            raise TypeError("weight: names a column of a DataFrame of edges; pairs give their weight third")
        if isinstance(edges, pandas.DataFrame):
            if edges.shape[1] < 2:
                raise ValueError("the edge table needs two columns of genes (and a third of weights)")
            if weight is not None:
                try:
                    hash(weight)
                except TypeError:
                    raise TypeError(f"weight: the name of a column, not {type(weight).__name__}") from None
                if weight not in edges.columns or weight in edges.columns[:2]:
                    raise ValueError(f"weight: {weight!r} is not a column of the edge table after its two gene "
                                     f"columns; it has {genes.some(edges.columns.tolist())}")
                edges = edges[[edges.columns[0], edges.columns[1], weight]]
            elif edges.shape[1] > 3:
                raise ValueError(f"edges: a table of {edges.shape[1]} columns ({genes.some(edges.columns.tolist())}): "
                                 "name the column of the weights, e.g. weight="
                                 f"{edges.columns[-1]!r}, or give the two gene columns alone for equal weights")
            columns = [edges.iloc[:, k] for k in range(min(3, edges.shape[1]))]
            first = genes.gene_names(columns[0].tolist(), "edges, first gene")
            second = genes.gene_names(columns[1].tolist(), "edges, second gene")
            weights = None
            if len(columns) == 3:
                if not genes._numeric(columns[2]):
                    raise TypeError(f"edges: the third column {edges.columns[2]!r} holds the weights, "
                                    "which must be numbers")
                weights = columns[2].to_numpy(dtype=numpy.float64)
            return cls._from_pairs(first, second, weights)
        if isinstance(edges, (str, bytes)) or not hasattr(edges, "__iter__"):
            raise TypeError(f"edges: a DataFrame or pairs (a, b) or (a, b, weight), not {type(edges).__name__}")
        try:
            rows = [tuple(row) for row in edges]
        except TypeError:
            raise TypeError("edges: each edge is a pair (a, b) or (a, b, weight)") from None
        if not rows:
            raise ValueError("edges: no edge given")
        width = len(rows[0])
        if width not in (2, 3):
            raise ValueError(f"edges: an edge is (a, b) or (a, b, weight), not of {width} fields")
        if any(len(row) != width for row in rows):
            raise ValueError(f"edges: every edge has {width} fields like the first one")
        first = genes.gene_names([row[0] for row in rows], "edges, first gene")
        second = genes.gene_names([row[1] for row in rows], "edges, second gene")
        weights = None
        if width == 3:
            try:
                weights = numpy.array([row[2] for row in rows], dtype=numpy.float64)
            except (TypeError, ValueError):
                raise TypeError("edges: weights must be numbers") from None
        return cls._from_pairs(first, second, weights)

    @classmethod
    def _from_pairs(cls, first, second, weights):
        if weights is not None:
            _repeated_pairs(first, second, weights)
            bad = numpy.flatnonzero(~numpy.isfinite(weights))
            if len(bad):
                shown = [f"{first[i]}-{second[i]} ({weights[i]})" for i in bad[:genes.SHOWN]]
                raise ValueError(f"edges: {len(bad)} edge{'s have' if len(bad) != 1 else ' has'} a weight that is "
                                 f"NaN or infinite: {', '.join(shown)}{' ...' if len(bad) > genes.SHOWN else ''}")
            # repr gives the shortest text that reads back as the same double.
            lines = [f"{a}\t{b}\t{float(w)!r}\n" for a, b, w in zip(first, second, weights.tolist())]
            header = "GeneA\tGeneB\tWeight\n"
        else:
            lines = [f"{a}\t{b}\n" for a, b in zip(first, second)]
            header = "GeneA\tGeneB\n"
        text = header + "".join(lines)
        return cls(_core.network_from_text(text.encode("utf-8", "surrogateescape")))

    @classmethod
    def from_networkx(cls, graph, weight=_DEFAULT_WEIGHT):
        """A network from an undirected networkx graph, as from_edges reads its edges.

        Parameters
        ----------
        graph : networkx.Graph
            Node names become gene names: text, or integers as written. A directed graph or
            a multigraph is refused: say first how its edges combine, e.g. with
            ``graph.to_undirected()`` or ``networkx.Graph(graph)``. Nodes without an edge to
            another node cannot be in the network (the program keeps only genes that
            interact); they are left out with an InputWarning naming them.
        weight : str or None
            The edge attribute holding the weight. By default "weight" when some edge has
            it, else every pair weighs 1; None gives every pair the weight 1. An attribute
            that is named and missing from any edge is refused.

        Returns
        -------
        Network

        Raises
        ------
        TypeError
            A directed graph or multigraph.
        ValueError
            A weight attribute some edge lacks, a weight NaN or infinite, a node name that is
            a float or holds a tab or line end.

        Examples
        --------
        >>> import networkx
        >>> graph = networkx.Graph([("TP53", "MDM2", {"score": 0.9}), ("MDM2", "CDKN1A", {"score": 0.4})])
        >>> tavenor.Network.from_networkx(graph, weight="score").adjacency.sum() / 2
        1.3
        """
        if graph.is_directed():
            raise TypeError("a directed graph: the network is undirected and the two directions of a pair "
                            "may weigh differently; convert it first, e.g. graph.to_undirected() (which keeps "
                            "one direction's weight) or from a table of pairs")
        if graph.is_multigraph():
            raise TypeError("a multigraph: a pair of genes has one weight; combine parallel edges first, e.g. "
                            "networkx.Graph(graph) (which keeps the last one's data)")
        edges = list(graph.edges(data=True))
        if not edges:
            raise ValueError("the graph has no edges")
        explicit = weight is not _DEFAULT_WEIGHT
        if not explicit:
            weight = "weight" if any("weight" in data for _, _, data in edges) else None
            if weight is None:
                _unused_weights(edges)
        weights = None
        if weight is not None:
            lacking = [(a, b) for a, b, data in edges if weight not in data]
            if lacking:
                names = sorted({key for _, _, data in edges for key in data})
                close = [key for key in names if key.lower() == str(weight).lower()]
                hint = f"; did you mean {close[0]!r}?" if close else (
                    f"; the edges have {', '.join(map(repr, names[:genes.SHOWN]))}" if names else
                    "; the edges have no attributes (weight=None weighs every pair 1)")
                raise ValueError(f"{len(lacking)} of the {len(edges)} edges have no attribute {weight!r}"
                                 f"{' (' + genes.some(f'{a}-{b}' for a, b in lacking) + ')' if len(lacking) < len(edges) else ''}"
                                 f"{hint}")
            try:
                weights = numpy.array([data[weight] for _, _, data in edges], dtype=numpy.float64)
            except (TypeError, ValueError):
                raise TypeError(f"the edge attribute {weight!r} must hold numbers") from None
        linked = {a for a, b, _ in edges if a != b} | {b for a, b, _ in edges if a != b}
        alone = [node for node in graph.nodes if node not in linked]
        if alone:
            warnings.warn(f"{len(alone)} node{'s have' if len(alone) != 1 else ' has'} no edge to another node and "
                          f"{'are' if len(alone) != 1 else 'is'} not in the network: {genes.some(alone)}",
                          genes.InputWarning, stacklevel=2)
        first = genes.gene_names([a for a, _, _ in edges], "nodes")
        second = genes.gene_names([b for _, b, _ in edges], "nodes")
        return cls._from_pairs(first, second, weights)

    def to_networkx(self) -> "networkx.Graph":
        """The network as a networkx.Graph, its weights under "weight".

        Examples
        --------
        >>> tavenor.Network.from_edges([("A", "B", 2.0)]).to_networkx().edges(data=True)
        EdgeDataView([('A', 'B', {'weight': 2.0})])
        """
        import networkx
        upper = scipy.sparse.triu(self.adjacency).tocoo()
        graph = networkx.Graph()
        graph.add_nodes_from(self.genes)
        graph.add_weighted_edges_from((self.genes[i], self.genes[j], w)
                                      for i, j, w in zip(upper.row.tolist(), upper.col.tolist(), upper.data.tolist()))
        return graph


def _repeated_pairs(first, second, weights):
    """Names pairs given twice with other weights: the first is kept, as the network reader
    keeps a pair's first line, so the network would depend on the order of the rows."""
    seen, other = {}, {}
    for a, b, w in zip(first, second, weights.tolist()):
        pair = (a, b) if a <= b else (b, a)
        if pair not in seen:
            seen[pair] = w
        elif w != seen[pair] and abs(w) != abs(seen[pair]) and pair not in other:
            other[pair] = (seen[pair], w)
    if other:
        (a, b), (kept, dropped) = next(iter(other.items()))
        warnings.warn(f"edges: {len(other)} pair{'s are' if len(other) != 1 else ' is'} given more than once with "
                      f"different weights; the first is kept, as the network reader keeps a pair's first line: "
                      f"e.g. {a}-{b} weighs {kept:g}, then {dropped:g}", genes.InputWarning, stacklevel=4)


def _unused_weights(edges):
    """A graph without "weight" whose edges all carry one numeric attribute: named, since the
    network is then unweighted and the user most likely meant it."""
    keys = set()
    for _, _, data in edges:
        keys.update(key for key, value in data.items()
                    if isinstance(value, (int, float, numpy.number)) and not isinstance(value, bool))
    if len(keys) == 1:
        key = next(iter(keys))
        if all(key in data for _, _, data in edges):
            warnings.warn(f"the edges have no attribute 'weight' but each has a number under {key!r}: the network "
                          f"is unweighted (every pair weighs 1); give weight={key!r} to weigh the pairs by it, or "
                          "weight=None to say it is meant", genes.InputWarning, stacklevel=4)


def read_network(path: Union[str, "os.PathLike[str]"], format: str = "tavenor", columns=None,
                 min_weight: Optional[float] = None, id_map=None, organism: Optional[str] = None,
                 biogrid_ids: str = "symbol") -> Network:
    """Reads a network file (plain or gzip) as the program does: gene pairs, optional weights.

    Parameters
    ----------
    path : str or os.PathLike
        A header line (2 or 3 fields), then one tab-separated gene pair per line.
    format : str
        The program's --network_format: "tavenor", "headerless", "string", "biogrid" or
        "table"; columns, min_weight, id_map, organism and biogrid_ids are its companions
        (--network_columns as a list of names, --min_weight, --id_map, --organism,
        --biogrid_ids). Notes on what was read go to standard error, as the program's do.

    Returns
    -------
    Network

    Raises
    ------
    tavenor.Error
        With the program's message: a file that cannot be opened or read, a damaged or cut
        gzip file, a header with neither 2 nor 3 fields.

    Examples
    --------
    >>> network = tavenor.read_network(os.path.join(examples, "network.tsv"))
    >>> len(network.genes), network.genes == sorted(network.genes)
    (320, True)
    """
    if (format == "tavenor" and columns is None and min_weight is None and id_map is None and organism is None
            and biogrid_ids == "symbol"):
        return Network(_core.read_network(_path(path)))
    network, notes = _core.read_network_as(_path(path), str(format), [str(c) for c in (columns or [])],
                                           -1.0 if min_weight is None else float(min_weight),
                                           "" if id_map is None else _path(id_map, "the identifier map"),
                                           organism or "",
                                           biogrid_ids == "entrez")
    if notes:
        sys.stderr.write(notes)
    return Network(network)


def read_gene_list(path: Union[str, "os.PathLike[str]"], weight_threshold: Optional[float] = None,
                   format: str = "tavenor", columns=None, seeds_where: Optional[str] = None,
                   id_map=None) -> pandas.Series:
    """Reads a gene list file (plain or gzip): weights indexed by gene, in gene order.

    Parameters
    ----------
    path : str or os.PathLike
        A header line (1 or 2 fields), then one gene per line with an optional weight.
    weight_threshold : float, optional
        The program's -w: with a weighted list, only genes whose absolute weight reaches it
        are seeds.
    format : str
        The program's --gene_list_format: "tavenor", "headerless" or "table"; columns
        (--gene_list_columns as a list: GENE[, WEIGHT], "" for R's row names), seeds_where
        (e.g. "padj<0.05") and id_map are its companions.

    Returns
    -------
    pandas.Series
        The absolute weight of each listed gene (1 without weights), float64, named
        "weight"; ``.attrs["seeds"]`` holds the seed genes.

    Raises
    ------
    tavenor.Error
        With the program's message: a file that cannot be read, a bad header, no seed gene.

    Examples
    --------
    >>> weights = tavenor.read_gene_list(os.path.join(examples, "gene_list.tsv"))
    >>> weights.name, len(weights.attrs["seeds"])
    ('weight', 40)
    """
    if weight_threshold is not None and (isinstance(weight_threshold, (bool, numpy.bool_))
                                         or not isinstance(weight_threshold, numbers.Real)):
        raise TypeError(f"weight_threshold must be a number, not {type(weight_threshold).__name__}")
    threshold = 0.0 if weight_threshold is None else float(weight_threshold)
    if not threshold >= 0 or math.isinf(threshold):
        raise ValueError(f"weight_threshold must be a number of 0 or more, not {weight_threshold!r}")
    if format == "tavenor" and columns is None and seeds_where is None and id_map is None:
        genes, weights, seeds = _core.read_gene_list(_path(path, "the gene list file"), threshold)
    else:
        genes, weights, seeds, notes = _core.read_gene_list_as(
            _path(path, "the gene list file"), threshold, str(format), [str(c) for c in (columns or [])],
            seeds_where or "", "" if id_map is None else _path(id_map, "the identifier map"))
        if notes:
            sys.stderr.write(notes)
    series = pandas.Series(numpy.asarray(weights, dtype=numpy.float64), index=pandas.Index(genes, name="gene"),
                           name="weight")
    series.attrs["seeds"] = list(seeds)
    return series

"""The checks of the arguments every step and file reader takes, in words: the network, gene
weights, scores, seeds, the kernel and numbers in range. Below the steps and the result files,
which both use them. Numbers go with the names of their genes: a kernel, scores and weights are
read by name and put in the network's gene order; numbers without names only with genes=.
"""

import numbers
import os
import warnings
import weakref
from typing import Any, Mapping, Sequence, Union

import numpy
import pandas
import scipy.sparse

from . import genes
from .kernel import Kernel
from .network import Network

# What the functions take: genes (names, or weights by name) and scores by gene; see tavenor.genes.
Genes = Union[Sequence[Any], numpy.ndarray, pandas.Index, pandas.Series, pandas.DataFrame, Mapping[Any, float]]
Scores = Union[pandas.Series, numpy.ndarray, Mapping[str, float]]
PathLike = Union[str, "os.PathLike[str]"]

WHOLE_LIMIT = 2 ** 64 - 1  # what the program's --permutations and --random_seed take


def check_network(network):
    if not isinstance(network, Network):
        raise TypeError(f"network must be a tavenor.Network, not {type(network).__name__}")
    return network


def finite(values, names, what):
    bad = ~numpy.isfinite(values)
    if bad.any():
        shown = [names[i] for i in numpy.flatnonzero(bad)]
        raise ValueError(f"{what}: {len(shown)} gene{'s have' if len(shown) != 1 else ' has'} no finite value "
                         f"(NaN or inf): {genes.some(shown)}")
    return values


def seed_names(network, seeds):
    """The seed names in the network, encoded for the core."""
    if isinstance(seeds, pandas.Series) and "seeds" in seeds.attrs:
        seeds = list(seeds.attrs["seeds"])
    names, _ = genes.genes_and_weights(seeds, "seeds")
    names, _ = genes.first_of_each(names, None)
    kept = genes.in_network(network, names, "seeds", stacklevel=4)
    return [name.encode("utf-8", "surrogateescape") for name in kept]


def missing_seeds_text(network, seeds):
    """The seed file's text: the seeds outside the network, one a line in gene order."""
    if isinstance(seeds, pandas.Series) and "seeds" in seeds.attrs:
        seeds = list(seeds.attrs["seeds"])
    names, _ = genes.genes_and_weights(seeds, "seeds")
    index = network._gene_index()
    missing = sorted({name.encode("utf-8", "surrogateescape") for name in names if name not in index})
    return b"".join(name + b"\n" for name in missing)


def _unnamed(value, what, n):
    """Says, once per array, that numbers without names are taken in network.genes order."""
    try:
        if value in _unnamed_warned:
            return
        _unnamed_warned.add(value)
    except TypeError:  # an array that cannot be held weakly: said every time
        pass
    warnings.warn(f"{what}: an array without gene names is taken in network.genes order; give genes= (the genes "
                  f"of its {n} {'rows' if 'kernel' in what else 'values'}, in order) or numbers that carry their names (a Series indexed by gene, "
                  "a tavenor.Kernel): a bare array will be refused", FutureWarning, stacklevel=4)


_unnamed_warned = weakref.WeakSet()


def _given_genes(given, count, what):
    """The names of genes= for `count` values, checked."""
    if isinstance(given, (str, bytes)) or not hasattr(given, "__len__"):
        raise TypeError(f"genes: the names of the values of {what}, in order (a list, Index or array), "
                        f"not {type(given).__name__}")
    names = genes.gene_names(list(given), "genes")
    if len(names) != count:
        raise ValueError(f"genes: {len(names)} names for the {count} values of {what}")
    return names


def order_of(network, names, what, kind="value"):
    """Positions p with names[p[i]] == network.genes[i], or a ValueError naming the first mismatch."""
    index = network._gene_index()
    seen = {}
    for position, name in enumerate(names):
        if name not in index:
            raise ValueError(f"{what}: its {kind} {position + 1} is gene {name!r}, which is not in the network "
                             f"(a {what} of another network, or genes of another kind?)")
        if name in seen:
            raise ValueError(f"{what}: gene {name!r} has two {kind}s, {seen[name] + 1} and {position + 1}")
        seen[name] = position
    if len(seen) != len(index):
        missing = next(gene for gene in network.genes if gene not in seen)
        raise ValueError(f"{what}: network gene {missing!r} has no {kind} ({len(seen)} of the network's "
                         f"{len(index)} genes have one)")
    if names == network.genes:
        return None
    return numpy.fromiter((seen[gene] for gene in network.genes), dtype=numpy.intp, count=len(index))


def weights_in_order(network, weights, what="weights", given=None):
    """Initial weights (the absolute value, as the gene list reader takes) in gene order, 0 for
    network genes not given. A float array of numbers is read by the names of genes=."""
    n = len(network.genes)
    if isinstance(weights, numpy.ndarray) and weights.dtype.kind == "f":
        if weights.ndim != 1:
            raise ValueError(f"{what}: an array of weights has one dimension, not shape {weights.shape}")
        if given is not None:
            weights = pandas.Series(weights, index=_given_genes(given, len(weights), what))
        elif weights.shape == (n,):
            _unnamed(weights, what, n)
            return numpy.abs(finite(weights, network.genes, what))
        else:
            raise ValueError(f"{what}: an array of {len(weights)} numbers without names; give genes= (their "
                             f"genes, in order) or a Series indexed by gene")
    names, values = genes.first_of_each(*genes.genes_and_weights(weights, what), what=what)
    values = numpy.ones(len(names)) if values is None else numpy.abs(values)
    index = network._gene_index()
    kept = set(genes.in_network(network, names, what, stacklevel=4))
    array = numpy.zeros(n)
    for name, value in zip(names, values):
        if name in kept:
            array[index[name]] = value
    return array


def scores_in_order(network, scores, what="importance", given=None):
    """A score for every network gene, in gene order, read by name."""
    n = len(network.genes)
    if isinstance(scores, numpy.ndarray) and scores.dtype.kind == "f" and scores.ndim == 1:
        if given is None:
            if scores.shape != (n,):
                raise ValueError(f"{what}: an array of {len(scores)} scores without names; give genes= "
                                 "(their genes, in order) or the Series tavenor.importance returns")
            _unnamed(scores, what, n)
            return finite(numpy.ascontiguousarray(scores, dtype=numpy.float64), network.genes, what)
        scores = pandas.Series(scores, index=_given_genes(given, len(scores), what))
    if isinstance(scores, dict):
        scores = pandas.Series(scores, dtype=numpy.float64)
    if not isinstance(scores, pandas.Series) or not genes._numeric(scores):
        raise TypeError(f"{what}: one score per network gene, as a Series indexed by gene (what "
                        f"tavenor.importance returns), or an array of {n} numbers with genes= naming them, "
                        f"not {_kind(scores)}")
    genes.check_index(scores.index, what)
    names = genes.gene_names(scores.index.tolist(), what)
    by_name = pandas.Series(scores.to_numpy(dtype=numpy.float64), index=names)
    by_name = by_name[~by_name.index.duplicated()]
    index = network._gene_index()
    other = [name for name in by_name.index if name not in index]
    if other:
        genes.warn_once(network, f"{what}: {len(other)} of the scored genes are not in the network and are "
                        f"skipped: {genes.some(other)}", stacklevel=4)
    aligned = by_name.reindex(network.genes)
    absent = aligned.index[aligned.isna().to_numpy() & ~pandas.Index(network.genes).isin(by_name.index)]
    if len(absent):
        raise ValueError(f"{what}: no score for {len(absent)} of the {n} network genes: {genes.some(absent)}")
    return finite(aligned.to_numpy(dtype=numpy.float64), network.genes, what)


def shown(value):
    """A value for a message: itself when short, else what it is (never its data)."""
    if isinstance(value, (str, bytes, bool, numbers.Number)) or value is None:
        text = repr(value)
        return text if len(text) <= 40 and "\n" not in text else _kind(value)
    return _kind(value)


def check_path(path, what):
    """A path (str or os.PathLike) as text, or an error naming what it was meant to be."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{what}: give its path (str or os.PathLike), not {type(path).__name__}")
    return os.fsdecode(os.fspath(path))


def _kind(value):
    return f"a {type(value).__name__}" if not isinstance(value, pandas.Series) else "a Series of " + str(value.dtype)


def check_kernel(network, kernel, given=None):
    """The kernel as the core takes it, its rows and columns in network order; a short error
    that never prints it. A Kernel (or a DataFrame) is read by its genes' names and re-ordered
    if its order is another; a bare array only by the names of genes=."""
    n = len(network.genes)
    if scipy.sparse.issparse(kernel):
        raise TypeError("the kernel is a sparse matrix: the clustering needs the whole n x n kernel "
                        "(kernel.toarray(), or tavenor.diffusion_kernel)")
    if isinstance(kernel, pandas.DataFrame):
        if genes._row_numbers(kernel.index) or genes._row_numbers(kernel.columns):
            raise TypeError("the kernel is a DataFrame without gene names (its index or columns are unnamed "
                            "integers): index both by gene, e.g. pandas.DataFrame(values, index=genes, "
                            "columns=genes), or give the Kernel tavenor.diffusion_kernel returns")
        rows, columns = (genes.gene_names(kernel.index.tolist(), "the kernel"),
                         genes.gene_names(kernel.columns.tolist(), "the kernel"))
        kernel = kernel.to_numpy()
    elif isinstance(kernel, Kernel) and kernel.row_genes is not None:
        rows, columns = kernel.row_genes, kernel.column_genes
    elif isinstance(kernel, numpy.ndarray):
        rows = columns = None if given is None else _given_genes(given, kernel.shape[0] if kernel.ndim else 0,
                                                                 "the kernel")
    else:
        raise TypeError(f"the kernel must be a tavenor.Kernel (what tavenor.diffusion_kernel and "
                        f"tavenor.read_kernel_file give) or a numpy array of float64, not {type(kernel).__name__}")
    if kernel.ndim != 2 or kernel.shape[0] != kernel.shape[1] or (rows is None and kernel.shape != (n, n)):
        raise ValueError(f"the kernel must be a {n} x {n} matrix of numbers, one row and column per network gene, "
                         f"not of shape {kernel.shape}")
    if kernel.dtype != numpy.float64:
        raise TypeError(f"the kernel must hold float64 values, not {kernel.dtype}: the clustering compares them "
                        "exactly, and rounded ones give other modules (kernel.astype('float64') converts it)")
    if rows is None:
        _unnamed(kernel, "the kernel", n)
        return kernel
    row_order = order_of(network, rows, "the kernel", "row")
    column_order = order_of(network, columns, "the kernel", "column")
    if row_order is None and column_order is None:
        return kernel
    # Another order of the same genes: put in the network's (a copy of 8 n^2 bytes).
    row_order = numpy.arange(n) if row_order is None else row_order
    column_order = numpy.arange(n) if column_order is None else column_order
    return numpy.ascontiguousarray(numpy.asarray(kernel)[numpy.ix_(row_order, column_order)])


def beta_of(kernel):
    return kernel.beta if isinstance(kernel, Kernel) else None


def check_number(value, name, low, high, low_open=True, high_open=True):
    """A real number in range, or an error naming the argument, what it got and the range."""
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {_kind(value)}")
    value = float(value)
    above = value > low if low_open else value >= low
    below = value < high if high_open else value <= high
    if not (above and below):
        raise ValueError(f"{name} must be {'above' if low_open else 'at least'} {low} and "
                         f"{'below' if high_open else 'at most'} {high}, not {value}")
    return value


def check_whole(value, name, low=0, high=WHOLE_LIMIT):
    """A whole number in range (an integer, or a float with no fraction), as the program's
    options take them; an error naming the argument otherwise."""
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a whole number, not {_kind(value)}")
    if not isinstance(value, numbers.Integral):
        if not numpy.isfinite(value) or not float(value).is_integer():
            raise ValueError(f"{name} must be a whole number, not {value!r}")
        value = int(value)
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be a whole number from {low} to {high}, not {value}")
    return value


def check_size(size):
    """-s: a number of 0 or more (0: no stop)."""
    if isinstance(size, (bool, numpy.bool_)) or not isinstance(size, numbers.Real):
        raise TypeError(f"size must be a number, not {_kind(size)}")
    size = float(size)
    if not size >= 0 or numpy.isinf(size):
        raise ValueError(f"size must be a number of 0 or more, not {size}")
    return size


def check_level(level, name):
    if isinstance(level, bool) or not isinstance(level, (int, numpy.integer)) or level not in (1, 2, 3, 4):
        raise ValueError(f"{name} must be 1, 2, 3 or 4, not {shown(level)}")
    return int(level)

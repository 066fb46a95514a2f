"""The checks of the arguments every step and file reader takes, in words: the network, gene
weights, scores, seeds, the kernel and numbers in range. Below the steps and the result files,
which both use them.
"""

import os
import warnings
import weakref
from typing import Any, Mapping, Sequence, Union

import numpy
import pandas
import scipy.sparse

from . import genes
from .network import Network

# What the functions take: genes (names, or weights by name) and scores by gene; see tavenor.genes.
Genes = Union[Sequence[Any], numpy.ndarray, pandas.Index, pandas.Series, pandas.DataFrame, Mapping[Any, float]]
Scores = Union[pandas.Series, numpy.ndarray, Mapping[str, float]]
PathLike = Union[str, "os.PathLike[str]"]


def check_network(network):
    if not isinstance(network, Network):
        raise TypeError(f"network must be a tavenor.Network, not {type(network).__name__}")
    return network


def weights_in_order(network, weights, what="weights"):
    """Initial weights (the absolute value, as the gene list reader takes) in gene order, 0 for
    network genes not given; a float array of one value per gene is taken in gene order."""
    n = len(network.genes)
    if isinstance(weights, numpy.ndarray) and weights.dtype.kind == "f" and weights.shape == (n,):
        return numpy.abs(finite(weights, network.genes, what))
    if isinstance(weights, numpy.ndarray) and weights.dtype.kind == "f":
        raise ValueError(f"{what}: an array of numbers holds one weight per network gene in gene order, "
                         f"shape ({n},), not {weights.shape}; weights of some genes go in a Series indexed by name")
    names, values = genes.first_of_each(*genes.genes_and_weights(weights, what))
    values = numpy.ones(len(names)) if values is None else numpy.abs(values)
    index = network._gene_index()
    kept = set(genes.in_network(network, names, what, stacklevel=4))
    array = numpy.zeros(n)
    for name, value in zip(names, values):
        if name in kept:
            array[index[name]] = value
    return array


def finite(values, names, what):
    bad = ~numpy.isfinite(values)
    if bad.any():
        shown = [names[i] for i in numpy.flatnonzero(bad)]
        raise ValueError(f"{what}: {len(shown)} gene{'s have' if len(shown) != 1 else ' has'} no finite value "
                         f"(NaN or inf): {genes.some(shown)}")
    return values


def scores_in_order(network, scores, what="importance"):
    """A score for every network gene, in gene order."""
    n = len(network.genes)
    if isinstance(scores, numpy.ndarray) and scores.dtype.kind == "f" and scores.shape == (n,):
        return finite(numpy.ascontiguousarray(scores, dtype=numpy.float64), network.genes, what)
    if isinstance(scores, dict):
        scores = pandas.Series(scores, dtype=numpy.float64)
    if not isinstance(scores, pandas.Series) or not genes._numeric(scores):
        raise TypeError(f"{what}: one score per network gene, as a Series indexed by gene (what "
                        f"tavenor.importance returns) or a float array of {n} values in gene order")
    names = genes.gene_names(scores.index.tolist(), what)
    by_name = pandas.Series(scores.to_numpy(dtype=numpy.float64), index=names)
    by_name = by_name[~by_name.index.duplicated()]
    index = network._gene_index()
    other = [name for name in by_name.index if name not in index]
    if other:
        warnings.warn(f"{what}: {len(other)} of the scored genes are not in the network and are skipped: "
                      f"{genes.some(other)}", genes.InputWarning, stacklevel=3)
    aligned = by_name.reindex(network.genes)
    absent = aligned.index[aligned.isna().to_numpy() & ~pandas.Index(network.genes).isin(by_name.index)]
    if len(absent):
        raise ValueError(f"{what}: no score for {len(absent)} of the {n} network genes: {genes.some(absent)}")
    return finite(aligned.to_numpy(dtype=numpy.float64), network.genes, what)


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


def check_kernel(network, kernel):
    """The kernel as the core takes it, or a short error that never prints it."""
    n = len(network.genes)
    if isinstance(kernel, pandas.DataFrame):
        raise TypeError("the kernel is a DataFrame: give a numpy array with rows and columns in network.genes "
                        "order, e.g. frame.loc[network.genes, network.genes].to_numpy()")
    if scipy.sparse.issparse(kernel):
        raise TypeError("the kernel is a sparse matrix: the clustering needs the whole n x n kernel "
                        "(kernel.toarray(), or tavenor.diffusion_kernel)")
    if not isinstance(kernel, numpy.ndarray):
        raise TypeError(f"the kernel must be a numpy array of {n} x {n} float64 values, not {type(kernel).__name__}")
    if kernel.ndim != 2 or kernel.shape != (n, n):
        raise ValueError(f"the kernel must be a {n} x {n} matrix of numbers, one row and column per network gene, "
                         f"not of shape {kernel.shape}")
    if kernel.dtype != numpy.float64:
        raise TypeError(f"the kernel must hold float64 values, not {kernel.dtype}: the clustering compares them "
                        "exactly, and rounded ones give other modules (kernel.astype('float64') converts it)")
    return kernel


def check_number(value, name, low, high, low_open=True, high_open=True):
    value = float(value)
    above = value > low if low_open else value >= low
    below = value < high if high_open else value <= high
    if not (above and below):
        raise ValueError(f"{name} must be {'above' if low_open else 'at least'} {low} and "
                         f"{'below' if high_open else 'at most'} {high}, not {value}")
    return value


def check_level(level, name):
    if isinstance(level, bool) or not isinstance(level, (int, numpy.integer)) or level not in (1, 2, 3, 4):
        raise ValueError(f"{name} must be 1, 2, 3 or 4, not {level!r}")
    return int(level)


# The coefficient each kernel computed here was made with (a plain array cannot carry it), by
# buffer address while the array lives; the module list file names it.
_kernel_betas = {}


def remember_beta(kernel, beta):
    address = kernel.__array_interface__["data"][0]
    _kernel_betas[address] = (weakref.ref(kernel), beta)
    weakref.finalize(kernel, _kernel_betas.pop, address, None)
    return kernel


def beta_of(kernel):
    if not isinstance(kernel, numpy.ndarray):
        return None
    entry = _kernel_betas.get(kernel.__array_interface__["data"][0])
    return entry[1] if entry is not None and entry[0]() is not None else None

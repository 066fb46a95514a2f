"""Genes as a pandas user gives them: names are names, and every bad input is named.

One way turns any identifier into a gene name: text as it is; integers (Python's or numpy's)
as written in decimal. Floats are refused, whole or not (an Entrez ID read as a float would
otherwise become "10010.0"), and so are missing values (None, NaN, pandas.NA): a gene with no
name is no gene.

Genes are given as any of:

- a list, tuple, set, pandas.Index or 1-d array of names;
- a pandas.Series of names (its values; its index is not looked at);
- a pandas.Series of weights indexed by name (numbers, under an index other than 0..n-1);
- a dict name -> weight;
- a DataFrame of one column (taken as a Series) or two (names, then weights).

The program's messages are kept where the program has them: a gene list none of whose genes
is in the network stops with its "There are no seed genes" message, and one some of whose
genes are missing goes on with its two console counts, given here as a warning.
"""

import numbers
import warnings

import numpy
import pandas

from . import _core
from .identifiers import check_identifiers

__all__ = ["InputWarning", "gene_name", "gene_names", "genes_and_weights"]

FORMS = ("a list or array of names, a Series of names, a Series of weights indexed by name, "
         "a dict name -> weight, or a DataFrame of one column (names) or two (names, weights)")
NO_SEED = _core.no_seed_genes_message.rstrip("\n")
SHOWN = 3  # names a message shows of a longer list


class InputWarning(UserWarning):
    """An input the program would take and go on with, though it loses something of it."""


def some(names, count=None):
    """The first few of names for a message: 'A, B, C and 4 more'."""
    names = list(names)
    count = len(names) if count is None else count
    shown = ", ".join(repr(name) if not isinstance(name, str) else name for name in names[:SHOWN])
    return shown + (f" and {count - SHOWN} more" if count > SHOWN else "")


def _plural(count, one, many=None):
    return f"{count} {one if count == 1 else (many or one + 's')}"


def _is_missing(value):
    if value is None or value is pandas.NA or value is pandas.NaT:
        return True
    return isinstance(value, (float, numpy.floating)) and value != value


def gene_name(value, what="gene"):
    """The gene name of one identifier, or ValueError / TypeError saying why it has none."""
    names = gene_names([value], what)
    return names[0]


def gene_names(values, what):
    """Gene names of a sequence of identifiers, in order (repeats kept)."""
    if isinstance(values, numpy.ndarray) and values.dtype.kind in "iu":
        return [str(v) for v in values.tolist()]
    if isinstance(values, numpy.ndarray) and values.dtype.kind == "f":
        _refuse_floats(values.tolist(), what)
    names, missing, floats, others = [], [], [], []
    for position, value in enumerate(values):
        if isinstance(value, str):
            text = value
        elif isinstance(value, bytes):
            text = value.decode("utf-8", "surrogateescape")
        elif _is_missing(value):
            missing.append(position)
            continue
        elif isinstance(value, (bool, numpy.bool_)):
            others.append(value)
            continue
        elif isinstance(value, numbers.Integral):
            text = str(int(value))
        elif isinstance(value, numbers.Real):
            floats.append(value)
            continue
        else:
            others.append(value)
            continue
        if not text or "\t" in text or "\n" in text or "\r" in text:
            raise ValueError(f"{what}: the gene name {text!r} is empty or holds a tab or a line end, "
                             "which no gene file can hold")
        names.append(text)
    if missing:
        raise ValueError(f"{what}: {_plural(len(missing), 'gene name is', 'gene names are')} missing "
                         f"(None or NaN) at position {some(missing)}; drop them first, e.g. with .dropna()")
    if floats:
        _refuse_floats(floats, what)
    if others:
        raise TypeError(f"{what}: a gene name is text or an integer, not {type(others[0]).__name__} "
                        f"({_plural(len(others), 'such value')})")
    return names


def _refuse_floats(values, what):
    missing = [i for i, v in enumerate(values) if v != v]
    if missing:
        raise ValueError(f"{what}: {_plural(len(missing), 'gene name is', 'gene names are')} missing "
                         f"(NaN) at position {some(missing)}; drop them first, e.g. with .dropna()")
    shown = ", ".join(repr(float(v)) for v in values[:SHOWN])
    raise ValueError(f"{what}: gene names are text or integers, not floats ({shown}): give integer IDs "
                     "as integers, e.g. .astype('int64'), or read the column as text (dtype=str); "
                     "weights go in a Series indexed by gene name")


def _weights(values, names, what):
    try:
        array = numpy.asarray(values, dtype=numpy.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{what}: weights must be numbers") from None
    bad = ~numpy.isfinite(array)
    if bad.any():
        nan = numpy.isnan(array)
        kind, mask = ("a missing (NaN)", nan) if nan.any() else ("an infinite", bad)
        genes = [names[i] for i in numpy.flatnonzero(mask)]
        raise ValueError(f"{what}: {_plural(len(genes), 'gene has', 'genes have')} {kind} weight: {some(genes)}")
    return array


def _numeric(series):
    return series.dtype.kind in "iuf" and series.dtype != object


def _default_index(index):
    return isinstance(index, pandas.RangeIndex) and index.start == 0 and index.step == 1


def genes_and_weights(genes, what):
    """(names, weights or None) of genes given in any accepted form, in the order given.

    The weights are float64, one per name; None where the form carries none (every listed
    gene then weighs 1, as in a one-column gene list).
    """
    if isinstance(genes, (str, bytes)):
        return gene_names([genes], what), None
    if isinstance(genes, dict):
        names = gene_names(list(genes.keys()), what)
        return names, _weights(list(genes.values()), names, what)
    if isinstance(genes, pandas.DataFrame):
        if genes.shape[1] == 1:
            return genes_and_weights(genes.iloc[:, 0], what)
        if genes.shape[1] == 2:
            if not _numeric(genes.iloc[:, 1]):
                raise TypeError(f"{what}: a DataFrame of two columns holds names, then weights; its second "
                                f"column {genes.columns[1]!r} is not numbers")
            names = gene_names(genes.iloc[:, 0].tolist(), what)
            return names, _weights(genes.iloc[:, 1].to_numpy(), names, what)
        raise TypeError(f"{what}: a DataFrame of {genes.shape[1]} columns; give {FORMS}")
    if isinstance(genes, pandas.Series):
        if genes.dtype == bool:
            raise TypeError(f"{what}: a Series of True/False; select the genes first, e.g. mask[mask].index")
        if _numeric(genes) and not _default_index(genes.index):
            if _row_numbers(genes.index):
                if genes.dtype.kind in "iu":
                    # IDs under the row numbers a filter left (table[table.padj < 0.1]["Gene"]).
                    return gene_names(genes.tolist(), what), None
                check_index(genes.index, what)
            names = gene_names(genes.index.tolist(), what)
            return names, _weights(genes.to_numpy(), names, what)
        if genes.dtype.kind == "f":
            if genes.isna().any():
                return gene_names(genes.tolist(), what), None
            raise ValueError(f"{what}: a Series of floats under the index 0..{len(genes) - 1} gives no gene "
                             "names; index weights by gene name (e.g. table.set_index('Gene')['weight']) or "
                             "give the names as text or integers")
        return gene_names(genes.tolist(), what), None
    if isinstance(genes, pandas.Index):
        return gene_names(genes.tolist(), what), None
    if isinstance(genes, numpy.ndarray):
        if genes.ndim != 1:
            raise ValueError(f"{what}: an array of gene names has one dimension, not shape {genes.shape}")
        return gene_names(genes, what), None
    if isinstance(genes, (set, frozenset)):
        return gene_names(sorted(genes, key=str), what), None
    if isinstance(genes, (list, tuple)) or (hasattr(genes, "__iter__") and not hasattr(genes, "shape")
                                            and not hasattr(genes, "_handle")):
        return gene_names(list(genes), what), None
    raise TypeError(f"{what}: {type(genes).__name__} is not a form of genes; give {FORMS}")


def _row_numbers(index):
    """An index of integers with no name: row numbers, not genes (a gene index is named,
    e.g. by set_index("Gene"), or holds names)."""
    return index.dtype.kind in "iu" and index.name is None and not isinstance(index, pandas.MultiIndex)


def check_index(index, what):
    """Refuses an index of row numbers where genes are looked for."""
    if _row_numbers(index):
        raise ValueError(f"{what}: a Series indexed by unnamed integers ({some(index.tolist())}) gives no genes: "
                         "they look like row numbers. Index it by gene (e.g. table.set_index('Gene')['weight']), "
                         "or, if the integers are gene IDs, name the index (series.rename_axis('gene'))")


def warn_once(network, message, category=InputWarning, stacklevel=3, key=None):
    """A warning said once per network object and message (or key) in this process, not on
    every call of an analysis."""
    said = network.__dict__.setdefault("_warned", set())
    key = message if key is None else key
    if key in said:
        return
    said.add(key)
    warnings.warn(message, category, stacklevel=stacklevel + 1)


def first_of_each(names, weights, what=None):
    """The first of repeated names, as the gene list reader keeps a gene's first line; repeats
    with other weights are named in a warning (the run's result would depend on row order)."""
    seen = {}
    for i, name in enumerate(names):
        seen.setdefault(name, i)
    if len(seen) == len(names):
        return names, weights
    keep = list(seen.values())
    if weights is not None and what is not None:
        other = {}
        for i, name in enumerate(names):
            first = seen[name]
            if i != first and weights[i] != weights[first] and name not in other:
                other[name] = (weights[first], weights[i])
        if other:
            name, (kept, dropped) = next(iter(other.items()))
            warnings.warn(f"{what}: {_plural(len(other), 'gene is', 'genes are')} listed more than once with "
                          f"different weights; the first is kept, as the gene list reader keeps a gene's first "
                          f"line: e.g. {name} weighs {kept:g}, then {dropped:g}", InputWarning, stacklevel=5)
    return [names[i] for i in keep], (None if weights is None else weights[keep])


def in_network(network, names, what, stacklevel=3):
    """The names that are network genes; the rest named in a warning with the program's counts,
    or the program's error when none is left."""
    index = network._gene_index()
    missing = [name for name in names if name not in index]
    if not missing:
        return names
    check = check_identifiers(names, index.keys())
    diagnosis = f"{check.headline[:-1]}: {some(missing)}."
    if check.case_fixes or check.version_fixes or check.list_kind != check.network_kind:
        diagnosis += " " + check.advice[0]
    kept = [name for name in names if name in index]
    if not kept:
        raise _core.Error(f"{NO_SEED} ({what}) {diagnosis}")
    warn_once(network, f"There are {len(names)} seed genes in the initial seed gene list! Filtered with the gene "
              f"network, there are {len(kept)} seed genes! ({what}) {diagnosis}", stacklevel=stacklevel,
              key=("not in the network", len(names), diagnosis))
    return kept

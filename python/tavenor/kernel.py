"""A kernel that knows its genes: a numpy array whose rows and columns carry gene names.

tavenor.diffusion_kernel and tavenor.read_kernel_file give a Kernel. It is a numpy.ndarray
(every numpy function takes it, and the steps read its buffer where it lies) with `.genes`,
the genes of its rows and columns in order, and `.beta`, the coefficient it was computed
with. Indexing that picks rows and columns (``kernel[numpy.ix_(p, p)]``, ``kernel[p][:, p]``,
slices) keeps the names of what it picked; any other result of numpy is a plain array, with
no names, which the steps take only with genes=.
"""

import numbers

import numpy

__all__ = ["Kernel"]


class Kernel(numpy.ndarray):
    """An n x n float64 kernel whose rows and columns belong to `genes` (row_genes and
    column_genes when an indexing picked them apart); `beta` its coefficient, or None."""

    def __new__(cls, values, genes, beta=None, column_genes=None, rounded=False):
        kernel = (values if isinstance(values, numpy.ndarray) else numpy.asarray(values)).view(cls)
        kernel._set(genes, genes if column_genes is None else column_genes, beta, rounded)
        return kernel

    def _set(self, rows, columns, beta, rounded=False):
        self._rows = None if rows is None else numpy.asarray(list(rows), dtype=object)
        self._columns = None if columns is None else numpy.asarray(list(columns), dtype=object)
        self.beta = None if beta is None else float(beta)
        self.rounded = bool(rounded)

    def __array_finalize__(self, obj):
        # What numpy makes of a kernel has no names unless the operation says where its rows
        # went (see __getitem__ and copy): a sorted or taken array must not keep them.
        self._rows = self._columns = None
        self.beta = getattr(obj, "beta", None)
        self.rounded = getattr(obj, "rounded", False)

    def __array_wrap__(self, array, context=None, return_scalar=False):
        # ufuncs (kernel * 2, numpy.log(kernel)) give plain arrays: the names of the inputs
        # cannot be told apart from the arithmetic.
        if return_scalar or array.ndim == 0:
            return array[()]
        return numpy.asarray(array)

    @property
    def genes(self):
        """The genes of the rows and columns (a list), or None if rows and columns differ."""
        if self._rows is None or self._columns is None or len(self._rows) != len(self._columns) \
                or not (self._rows == self._columns).all():
            return None
        return self._rows.tolist()

    @property
    def row_genes(self):
        return None if self._rows is None else self._rows.tolist()

    @property
    def column_genes(self):
        return None if self._columns is None else self._columns.tolist()

    def copy(self, order="C"):
        copied = super().copy(order)
        copied._set(self._rows, self._columns, self.beta, self.rounded)
        return copied

    def sort(self, *args, **kwargs):
        super().sort(*args, **kwargs)
        self._rows = self._columns = None  # its values are no longer where its names say

    def partition(self, *args, **kwargs):
        super().partition(*args, **kwargs)
        self._rows = self._columns = None

    def __getitem__(self, key):
        result = super().__getitem__(key)
        if not isinstance(result, Kernel):
            return result
        picked = _picked(key, self.shape) if self._rows is not None and self._columns is not None else None
        if picked is None or result.ndim != 2 or result.shape != (len(picked[0]), len(picked[1])):
            return result.view(numpy.ndarray)
        result._set(self._rows[picked[0]], self._columns[picked[1]], self.beta, self.rounded)
        return result

    def __repr__(self):
        n = self.shape[0] if self.ndim else 0
        names = self.genes
        shown = ("genes " + ", ".join(names[:3]) + (" ..." if len(names) > 3 else "")) if names else "no names"
        beta = f", beta {self.beta:g}" if self.beta is not None else ""
        return f"<tavenor.Kernel {n} x {n}{beta}, {shown}{', rounded as its file' if self.rounded else ''}>"

    def __reduce__(self):
        # Pickled (multiprocessing, joblib) with its names.
        base = super().__reduce__()
        return base[0], base[1], (base[2], self._rows, self._columns, self.beta, self.rounded)

    def __setstate__(self, state):
        super().__setstate__(state[0])
        self._rows, self._columns, self.beta, self.rounded = state[1:]


def _positions(part, n):
    """The positions one index of a row or column picks, or None for a form that does more."""
    if isinstance(part, slice):
        return numpy.arange(n)[part]
    if isinstance(part, (bool, numpy.bool_)):
        return None
    if isinstance(part, (numbers.Integral, numpy.integer)):
        return None  # a single row: no longer a kernel
    array = numpy.asarray(part)
    if array.dtype == bool:
        return numpy.flatnonzero(array) if array.shape == (n,) else None
    if array.dtype.kind not in "iu":
        return None
    if array.ndim == 2 and 1 in array.shape:  # numpy.ix_'s halves
        array = array.ravel()
    return numpy.arange(n)[array] if array.ndim == 1 else None


def _picked(key, shape):
    """(row positions, column positions) an indexing of rows and columns picks, or None."""
    if not isinstance(key, tuple):
        key = (key,)
    if any(part is Ellipsis or part is None for part in key) or len(key) > 2:
        return None
    if len(key) == 1:
        key = (key[0], slice(None))
    if not isinstance(key[0], slice) and not isinstance(key[1], slice):
        # Two index arrays pick single values unless they are numpy.ix_'s (n, 1) and (1, m).
        first, second = numpy.asarray(key[0]), numpy.asarray(key[1])
        if not (first.ndim == 2 and second.ndim == 2 and first.shape[1] == 1 and second.shape[0] == 1):
            return None
    rows, columns = _positions(key[0], shape[0]), _positions(key[1], shape[1])
    if rows is None or columns is None:
        return None
    return rows, columns

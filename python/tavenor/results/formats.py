"""Every file the program writes, described once: name pattern, header, columns and their types.

A description is a FileFormat in FORMATS, made from the program's own table of output files
(_core.output_layouts()); register() adds one of a user's own. A file's name is built, globbed
for and recognised from its pattern (FileFormat.name, glob_pattern, match), never spelled out
elsewhere. Every file is read by the compiled core's reader, the one the R package calls too;
the readers in tavenor.results.readers turn what it reads into numpy and pandas objects.
"""

import glob
import os
import re
import string
from typing import NamedTuple

import numpy
import pandas

from .. import _core

__all__ = ["Column", "FileFormat", "FORMATS", "register", "InputError", "parse", "read_file"]


class InputError(_core.Error):
    """A result file that is not what its name or place says, worded for the user."""


class Column(NamedTuple):
    name: str
    kind: type  # str, int or float


# How the name of a clustering's files ends: S_N, e.g. 30_0.1 (what --clustering takes).
CLUSTERING = "{size}_{neighborhood}"


class FileFormat(NamedTuple):
    """One kind of file: `pattern` with {job} and the fields of its name, e.g. {size}."""

    key: str
    pattern: str
    what: str  # "a neighborhood file (JOB_neighborhood.txt)"
    columns: tuple  # of Column; the header line names them, tab-separated
    header: bool = True
    trailing_tab: bool = False  # every field, the last one too, is followed by a tab
    empty_fields: bool = False  # a field may be empty: the line splits at every tab
    optional: tuple = ()  # the name of a column only some runs write (-n auto's scan_adjusted_p), if any
    module_list: bool = False  # a "name: value" block, then one labelled line per module (the clusters file)

    @property
    def names(self):
        return [column.name for column in self.columns]

    @property
    def fields(self):
        """The fields of the name besides the job, in the pattern's order, e.g. ("size", "neighborhood")."""
        return tuple(field for _, field, _, _ in string.Formatter().parse(self.pattern)
                     if field is not None and field != "job")

    def file_name(self, job, **numbers):
        """The file name for a job and the numbers of the name, e.g. size=30, neighborhood=0.1.

        The numbers are written as the program writes them (%g: 6 significant digits).
        """
        return self.name(job, **{key: f"{float(value):g}" for key, value in numbers.items()})

    def name(self, job, **fields):
        """The file name with the fields as given, as text: name("run", size="30", neighborhood="0.1").

        Text taken from a name found on disk (see match) comes back unchanged.
        """
        return self.pattern.format(job=job, **fields)

    def clustering_name(self, job, clustering):
        """The name of a clustering's file, the clustering given as the names end (S_N, "30_0.1").

        Raises
        ------
        ValueError
            For a kind of file that does not belong to one clustering.
        """
        if CLUSTERING not in self.pattern:
            raise ValueError(f"{self.key} files do not belong to one clustering")
        return self.pattern.replace(CLUSTERING, "{clustering}").format(job=job, clustering=clustering)

    @property
    def placeholder(self):
        """The name as messages and help texts write it: JOB_genes_S_N.txt (a field by its initial)."""
        return self.name("JOB", **{field: field[0].upper() for field in self.fields})

    def glob_pattern(self, job):
        """A glob pattern of the job's files of this kind: the job escaped, each field "*"."""
        return self.name(glob.escape(job), **{field: "*" for field in self.fields})

    def match(self, name, job=None):
        """The job and the fields of a file name of this kind, as text; None for another name.

        A field is text without "_", as the program writes numbers. The job is the longest
        text that fits, or only `job` when it is given. "x_significance_scan_30.txt" is also a
        significance file's name (size "scan"), so a caller looking for one builds its name.
        """
        pattern = ""
        for literal, field, _, _ in string.Formatter().parse(self.pattern):
            pattern += re.escape(literal)
            if field == "job":
                pattern += "(?P<job>.*)" if job is None else re.escape(job)
            elif field is not None:
                pattern += f"(?P<{field}>[^_]+)"
        found = re.fullmatch(pattern, name, re.DOTALL)
        if found is None:
            return None
        return {"job": job, **found.groupdict()} if job is not None else found.groupdict()


FORMATS = {}


def register(file_format):
    """Adds (or replaces) the description of a file; returns it."""
    FORMATS[file_format.key] = file_format
    return file_format


S, I, F = str, int, float
_KINDS = {"text": S, "whole": I, "real": F, "module_genes": list}
_KIND_NAMES = {kind: name for name, kind in _KINDS.items()}

for (_key, _pattern, _what, _columns, _header, _trailing_tab, _empty_fields, _optional,
     _module_list) in _core.output_layouts():
    register(FileFormat(_key, _pattern, _what, tuple(Column(name, _KINDS[kind]) for name, kind in _columns),
                        header=_header, trailing_tab=_trailing_tab, empty_fields=_empty_fields,
                        optional=(_optional,) if _optional else (), module_list=_module_list))


def _layout(file_format):
    if len(file_format.optional) > 1:
        raise ValueError(f"{file_format.key}: at most one optional column can be described")
    return (file_format.what, tuple((c.name, _KIND_NAMES[c.kind]) for c in file_format.columns), file_format.header,
            file_format.empty_fields, file_format.optional[0] if file_format.optional else "", file_format.module_list)


def _read(file_format, source, path, values):
    """The core's reading of a file (a path) or of text (a stream's), as (columns, line numbers,
    parameter pairs)."""
    if isinstance(source, (str, bytes, os.PathLike)):
        shown = os.fsdecode(source) if path is None else path
        encoded, text = os.fsencode(source), None
    elif callable(getattr(source, "read", None)):
        shown, encoded, text = str(path), b"", source.read()
        if isinstance(text, str):
            text = text.encode("utf-8", "surrogateescape")
    else:
        raise TypeError(f"{file_format.what}: give its path (str or os.PathLike) or an open text file,"
                        f" not {type(source).__name__}")
    try:
        return _core.read_result(encoded, shown, text, _layout(file_format), values)
    except _core.Error as error:
        raise InputError(str(error)) from None


class Rows(list):
    """(line number, fields) pairs; `absent` names the optional columns the file does not have."""
    absent = frozenset()


def read_rows(key, path):
    """Rows of a described file with a header, as text: (line number, fields) pairs.

    For readers that check a file line by line on their own terms (the pictures): the header,
    the field counts and the messages are the description's. The fields are those of every
    described column, None for an optional column the file does not have.
    """
    file_format = FORMATS[key]
    columns, numbers, _ = _read(file_format, path, None, "texts")
    present = dict(columns)
    rows = Rows()
    rows.absent = frozenset(name for name in file_format.names if name not in present)
    texts = [present.get(name) for name in file_format.names]
    for row, number in enumerate(numbers):
        rows.append((int(number), [None if values is None else values[row] for values in texts]))
    return rows


def read_parameter_block(path):
    """The (name, value) pairs of the parameter block that begins a module list file, in file
    order (a name given twice is there twice); the modules after it are not read."""
    return list(_read(FORMATS["clusters"], path, None, "parameters")[2])


# For readers that convert fields of read_rows on their own, in the core reader's words.
def parse_int(path, number, column, text):
    try:
        value = int(text)
    except ValueError:
        raise InputError(f"{path}: line {number}: {column} '{text}' is not a whole number") from None
    if value < 0:
        raise InputError(f"{path}: line {number}: {column} '{text}' is negative")
    return value


def parse_real(path, number, column, text):
    try:
        value = float(text)
    except ValueError:
        raise InputError(f"{path}: line {number}: {column} '{text}' is not a number") from None
    if not numpy.isfinite(value):
        raise InputError(f"{path}: line {number}: {column} '{text}' is not a finite number")
    return value


def parse_optional_real(path, number, column, text):
    """A number, or NaN for the words a run writes where it computed nothing."""
    if text.lower() in ("na", "nan", "-", "none"):
        return numpy.nan
    return parse_real(path, number, column, text)


_DTYPES = {S: object, I: numpy.int64, F: numpy.float64, list: object}


def parse(key, source, path=None):
    """Reads a result file of kind `key` (a FORMATS key) from a path or a text stream.

    Returns
    -------
    pandas.DataFrame
        One column per described column, typed (str, int64, float64); a number a run did
        not compute ("NA") is NaN; an optional column the file does not have is left out. The
        module list's parameter block is in .attrs["parameters"].

    Raises
    ------
    InputError (a tavenor.Error)
        A wrong header, a line with the wrong number of fields, a field of the wrong type;
        the message names the file and line.
    """
    file_format = FORMATS[key]
    columns, _, parameters = _read(file_format, source, path, "typed")
    kinds = {column.name: column.kind for column in file_format.columns}
    frame = pandas.DataFrame({name: pandas.Series(values, dtype=_DTYPES[kinds[name]]) for name, values in columns})
    if file_format.module_list:
        frame.attrs["parameters"] = dict(parameters)
    return frame


def read_file(key, path):
    """Any described file by its FORMATS key (see parse)."""
    if key in ("diffusion_kernel", "diffusion_kernel_npy", "gene_importance"):
        raise ValueError(f"{key} files need the network: use read_kernel_file or read_importance_file")
    return parse(key, path)

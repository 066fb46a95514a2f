"""Every file the program writes, described once, and the readers of result files: moved to
tavenor.results (formats, readers, writers); the names stay importable here."""

from .results.formats import (CLUSTERING, FORMATS, Column, FileFormat, InputError, Rows, parse,  # noqa: F401
                              parse_int, parse_optional_real, parse_real, read_file, read_parameter_block,
                              read_rows, register)
from .results.formats import __all__ as _table
from .results.readers import (NPY_MAGIC, ModuleFiles, Modules, read_gene_set_enrichment, read_importance_file,  # noqa: F401
                              read_kernel_file, read_modules, read_neighborhood, read_seed_genes, read_significance,
                              read_significance_scan)
from .results.readers import __all__ as _readers
from .results.writers import write_kernel_file  # noqa: F401

__all__ = _table + _readers + ["write_kernel_file"]

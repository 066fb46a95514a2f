"""The example notebook runs from top to bottom on the example files."""

import os

import pytest

from conftest import EXAMPLE


def test_the_example_notebook_runs(tmp_path):
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    pytest.importorskip("ipykernel")
    pytest.importorskip("networkx")
    notebook = nbformat.read(os.path.join(EXAMPLE, "tavenor.ipynb"), as_version=4)
    # The kernel inherits PYTHONPATH, so it imports the package under test.
    nbclient.NotebookClient(notebook, timeout=600, kernel_name="python3",
                            resources={"metadata": {"path": EXAMPLE}}).execute()
    outputs = [cell.outputs for cell in notebook.cells if cell.cell_type == "code"]
    assert all(not any(o.get("output_type") == "error" for o in out) for out in outputs)
    text = "\n".join(str(out) for out in outputs)
    # The story: the identifier check, the scan, the neighborhood -n auto chose (0.25 and 0.3 tie
    # at the smallest scan-adjusted p; 0.3's best module has the smaller hypergeometric p), the
    # significant module by its scan-adjusted p, drawn, its gene sets and the report.
    for needle in ("5 of 40 listed genes are not in the network", "scan_adjusted_p", "chosen neighborhood: 0.3",
                   "scan-adjusted p 0.00497512", "PLANTED_GROUP0", "tavenor-example-report.html"):
        assert needle in text, needle
    assert any("image/png" in o.get("data", {}) for out in outputs for o in out)
    # The notebook is saved with the outputs it gives.
    saved = nbformat.read(os.path.join(EXAMPLE, "tavenor.ipynb"), as_version=4)
    assert all(cell.outputs for cell in saved.cells if cell.cell_type == "code" and "import" not in cell.source[:6])

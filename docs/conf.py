# The manual, built with Sphinx and MyST from Debian's packages: make docs.
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(here, "_ext"))
# The API pages document the package as built, compiled module included (make build).
sys.path.insert(0, os.environ.get("TAVENOR_PYTHON_BUILD_DIR", os.path.join(root, "build", "python")))

project = "Tavenor"
author = "the Tavenor developers"
copyright = "the Tavenor developers"
release = version = "2.0.0"

extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.napoleon", "r_functions"]
source_suffix = {".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build", "_ext", "**/data/**"]
# Headings down to ### get anchors, so pages link to each other's sections.
myst_heading_anchors = 3
myst_enable_extensions = ["colon_fence", "deflist"]
suppress_warnings = []

html_theme = "sphinx_rtd_theme"
html_title = "Tavenor 2.0.0"
html_static_path = ["_static"]
html_css_files = ["tavenor.css"]
html_show_sourcelink = False
html_copy_source = False
# A page works from file:// and from a closed network: no fonts or scripts from elsewhere.
html_permalinks_icon = "#"
html_theme_options = {"navigation_depth": 3, "collapse_navigation": False}

autodoc_member_order = "bysource"
autodoc_typehints = "none"
napoleon_numpy_docstring = True
napoleon_google_docstring = False
# A class's Attributes section as fields, not as second descriptions of its properties.
napoleon_use_ivar = True

# Option names keep their two hyphens ("--network", not an en dash).
smartquotes = False

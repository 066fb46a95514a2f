"""The `r-functions` directive: the R package's help pages (r/man/*.Rd), one section each.

R's own converter (tools::Rd2HTML) renders every page when the manual is built, so the
reference shows what `?name` shows in R, from the same files roxygen2 writes.
"""

import glob
import html
import os
import re
import subprocess
import tempfile

from docutils import nodes
from docutils.parsers.rst import Directive, directives

CONVERT = r"""
args <- commandArgs(trailingOnly = TRUE)
for (i in seq(2, length(args))) {
  rd <- tools::parse_Rd(args[[i]])
  out <- file.path(args[[1]], paste0(basename(args[[i]]), ".html"))
  tools::Rd2HTML(rd, out = out, no_links = TRUE)
}
"""


def _body(page):
    """The page between R's header table and its footer, headings two levels down."""
    body = page.split('<div class="container">', 1)[-1].split("</div>", 1)[0]
    body = re.sub(r"<table style=\"width: 100%;\">.*?</table>", "", body, count=1, flags=re.S)
    title = re.search(r"<h2>(.*?)</h2>", body, re.S)
    body = re.sub(r"<h2>.*?</h2>", "", body, count=1, flags=re.S)
    body = body.replace("<h3>", '<p class="rubric">').replace("</h3>", "</p>")
    return (html.unescape(title.group(1)).strip() if title else ""), body.strip()


def rd_pages(folder):
    files = sorted(glob.glob(os.path.join(folder, "*.Rd")))
    if not files:
        raise RuntimeError(f"no .Rd files in {folder}")
    with tempfile.TemporaryDirectory(prefix="tavenor-rd-") as out:
        script = os.path.join(out, "convert.R")
        with open(script, "w") as f:
            f.write(CONVERT)
        # From a neutral folder: R reads start-up files from the current one.
        subprocess.run(["Rscript", "--vanilla", script, out] + files, check=True, cwd=out,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for path in files:
            name = os.path.basename(path)[:-3]
            with open(os.path.join(out, name + ".Rd.html"), encoding="utf-8") as f:
                title, body = _body(f.read())
            yield name, title, body


class R_functions(Directive):
    required_arguments = 1  # the folder of the .Rd files, relative to the page
    has_content = False

    def run(self):
        env = self.state.document.settings.env
        page_dir = os.path.dirname(env.doc2path(env.docname))
        folder = os.path.normpath(os.path.join(page_dir, self.arguments[0]))
        result = []
        for name, title, body in rd_pages(folder):
            env.note_dependency(os.path.join(folder, name + ".Rd"))
            section = nodes.section(ids=[nodes.make_id("r-" + name)], names=[nodes.fully_normalize_name("r-" + name)])
            section += nodes.title(text=name)
            if title:
                section += nodes.paragraph(text=title)
            section += nodes.raw("", f'<div class="r-help">{body}</div>', format="html")
            result.append(section)
        return result


def setup(app):
    directives.register_directive("r-functions", R_functions)
    return {"parallel_read_safe": True, "version": "1"}

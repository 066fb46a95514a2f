#!/usr/bin/python3
"""Checks the links of the built manual: every link from one page to another, or to a picture
or a file of the site, must reach a file that is there, and every #anchor it names must be an
id on that page. Links that leave the site (http:, mailto:) are not followed.

  usage: scripts/check-docs-links.py build/docs/html [README.md ...]
Markdown files named after the site (the README, read outside the site) have their relative
links checked too: each must name a file of the repository.
Exits 1, naming the page, the link and what is missing, when any link is broken.
"""

import html.parser
import os
import re
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.links = set(), []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for key in ("id", "name") if tag in ("a",) else ("id",):
            if attrs.get(key):
                self.ids.add(attrs[key])
        for key in ("href", "src"):
            if attrs.get(key) and not (tag == "link" and key == "href" and attrs.get("rel") in ("preconnect",)):
                self.links.append(attrs[key])


def read(path, pages):
    if path not in pages:
        page = Page()
        with open(path, encoding="utf-8") as f:
            page.feed(f.read())
        pages[path] = page
    return pages[path]


def markdown_links(path):
    """The relative link targets of a markdown file, outside its code."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
    text = re.sub(r"`[^`]*`", "", text)
    return [t for t in re.findall(r"\]\(([^)\s]+)\)", text) if not urllib.parse.urlsplit(t).scheme]


def main(site, markdown):
    site = os.path.abspath(site)
    pages, broken, checked = {}, [], 0
    for path in markdown:
        for link in markdown_links(path):
            target = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(path)), link.split("#")[0]))
            checked += 1
            if link.split("#")[0] and not os.path.exists(target):
                broken.append(f"{path}: {link}: no file {os.path.relpath(target)}")
    for folder, _, files in os.walk(site):
        for name in sorted(files):
            if not name.endswith(".html"):
                continue
            path = os.path.join(folder, name)
            for link in read(path, pages).links:
                parts = urllib.parse.urlsplit(link)
                if parts.scheme or link.startswith("//"):
                    continue
                target = path if not parts.path else os.path.normpath(
                    os.path.join(os.path.dirname(path), urllib.parse.unquote(parts.path)))
                if os.path.isdir(target):
                    target = os.path.join(target, "index.html")
                checked += 1
                where = f"{os.path.relpath(path, site)}: {link}"
                if not target.startswith(site + os.sep) and target != site:
                    broken.append(f"{where} leaves the site")
                elif not os.path.isfile(target):
                    broken.append(f"{where}: no file {os.path.relpath(target, site)}")
                elif parts.fragment and target.endswith(".html"):
                    if urllib.parse.unquote(parts.fragment) not in read(target, pages).ids:
                        broken.append(f"{where}: no anchor #{parts.fragment} in {os.path.relpath(target, site)}")
    if not pages:
        broken.append(f"no pages in {site}")
    for line in broken:
        print(f"check-docs-links: {line}", file=sys.stderr)
    print(f"check-docs-links: {checked} links of {len(pages)} pages checked, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))

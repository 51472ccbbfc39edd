#!/usr/bin/env python3
"""Checks the help pages of a folder: each required page exists and parses as
well-formed HTML (every element closed in order, no stray end tags), declares its
language, character set and title, has unique ids, uses nothing from outside
(no scripts, no remote style sheets, images or frames), and every local link —
to another page, to an anchor of it or to an anchor of the page itself — resolves.

Usage: check_help.py FOLDER PAGE...   (exit 1 with one line per problem)
"""
import os
import sys
from html.parser import HTMLParser
from urllib.parse import urlsplit

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
REMOTE_ATTRS = {"src", "srcset", "data", "poster", "action"}


class Page(HTMLParser):
    def __init__(self, name):
        super().__init__(convert_charrefs=True)
        self.name = name
        self.stack = []
        self.ids = set()
        self.links = []  # (line, href)
        self.problems = []
        self.has_charset = False
        self.lang = None
        self.title = ""
        self.in_title = False

    def problem(self, text):
        line, _ = self.getpos()
        self.problems.append(f"{self.name}:{line}: {text}")

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "html":
            self.lang = attrs.get("lang")
        if tag == "meta" and attrs.get("charset", "").lower() == "utf-8":
            self.has_charset = True
        if tag == "script":
            self.problem("a script (help pages are plain documents)")
        if tag == "link" and "stylesheet" in attrs.get("rel", ""):
            self.problem("an outside style sheet (the style sheet is embedded)")
        for key in REMOTE_ATTRS & attrs.keys():
            self.problem(f"<{tag} {key}=...> loads something (the pages are self-contained)")
        if "id" in attrs:
            if attrs["id"] in self.ids:
                self.problem(f'id "{attrs["id"]}" used twice')
            self.ids.add(attrs["id"])
        if tag == "a" and "href" in attrs:
            self.links.append((self.getpos()[0], attrs["href"]))
        if tag == "title":
            self.in_title = True
        if tag not in VOID:
            self.stack.append((tag, self.getpos()[0]))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.stack.pop()

    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
        if tag in VOID:
            return
        if not self.stack or self.stack[-1][0] != tag:
            open_tag = self.stack[-1] if self.stack else None
            where = f"<{open_tag[0]}> of line {open_tag[1]} is still open" if open_tag else "nothing is open"
            self.problem(f"</{tag}> does not close the open element ({where})")
            if any(t == tag for t, _ in self.stack):
                while self.stack and self.stack.pop()[0] != tag:
                    pass
            return
        self.stack.pop()

    def handle_data(self, data):
        if self.in_title:
            self.title += data


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    folder, names = sys.argv[1], sys.argv[2:]
    problems, pages = [], {}
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            problems.append(f"{name}: missing")
            continue
        page = Page(name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if not text.lstrip().lower().startswith("<!doctype html>"):
            page.problem("no <!DOCTYPE html>")
        page.feed(text)
        page.close()
        for tag, line in page.stack:
            page.problems.append(f"{name}:{line}: <{tag}> is never closed")
        if not page.lang:
            page.problems.append(f"{name}: <html> has no lang")
        if not page.has_charset:
            page.problems.append(f'{name}: no <meta charset="utf-8">')
        if not page.title.strip():
            page.problems.append(f"{name}: no title")
        problems += page.problems
        pages[name] = page
    for name, page in pages.items():
        for line, href in page.links:
            parts = urlsplit(href)
            if parts.scheme or parts.netloc:
                continue  # an outside address opens in the browser; nothing to resolve here
            target = parts.path or name
            if target not in pages:
                if not os.path.isfile(os.path.join(folder, target)):
                    problems.append(f"{name}:{line}: link to {href}: no file {target}")
                    continue
                if parts.fragment:
                    problems.append(f"{name}:{line}: link to {href}: {target} is not a checked page")
                continue
            if parts.fragment and parts.fragment not in pages[target].ids:
                problems.append(f"{name}:{line}: link to {href}: no id \"{parts.fragment}\" in {target}")
    for p in problems:
        print(p)
    if not problems:
        print(f"{len(pages)} help pages well-formed, every local link resolves")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

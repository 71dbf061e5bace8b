"""The harness's scripts for the page, kept as .js files beside this one
(js/) and read as the cases run them."""

import functools
import os
import re

DIR = os.path.join(os.path.dirname(__file__), "js")


@functools.cache
def load(name):
    """The text of js/NAME, with each /*include OTHER*/ in it replaced by
    the text of js/OTHER."""
    with open(os.path.join(DIR, name), encoding="utf-8") as f:
        text = f.read()
    return re.sub(r"/\*include (\S+)\*/", lambda m: load(m.group(1)).strip(), text)

"""The golden files' own machinery: the indented form keeps every token's
text, and a difference fails with a diff and the way to regenerate."""

import contextlib
import io
import os
import tempfile
import unittest

from golden_files import check, indented, write


class Indented(unittest.TestCase):
    def test_adds_only_white_space_between_tokens(self):
        cases = [
            ('{"a":[1,{"b":"x,y:{}[]"}],"c":{},"d":[]}',
             '{\n  "a": [\n    1,\n    {\n      "b": "x,y:{}[]"\n    }\n  ],\n  "c": {},\n  "d": []\n}\n'),
            # Escapes and number literals stay as written, not as a decoder would rewrite them.
            ('["a\\"b\\\\",1.50,1793000000000000003,-0.0e0,"\\u003c\\u2028"]',
             '[\n  "a\\"b\\\\",\n  1.50,\n  1793000000000000003,\n  -0.0e0,\n  "\\u003c\\u2028"\n]\n'),
            ('"\\\\"', '"\\\\"\n'),
            ('[[],{}]', '[\n  [],\n  {}\n]\n'),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(indented(text), want)

    def test_refuses_what_it_would_hide(self):
        # White space between tokens would vanish from the file, so a change there could not show.
        for text in ['{"a": 1}', '[1,\n2]', '{"a":1', '']:
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    indented(text)


class Check(unittest.TestCase):
    def test_a_difference_fails_with_a_diff_and_the_make_target(self):
        files = {"one.json": indented('{"tools":["a","b"]}'), "two.json": indented("[]")}
        with tempfile.TemporaryDirectory() as directory:
            with contextlib.redirect_stdout(io.StringIO()):
                write(files, directory)
            cases = [
                (files, 0, ["2 golden files match"]),
                (dict(files, **{"one.json": indented('{"tools":["a","c"]}')}), 1,
                 ['-    "b"', '+    "c"', "1 golden file(s) differ", "make golden"]),
                (dict(files, **{"three.json": indented("{}")}), 1,
                 ["+++ now", "+{}", "1 golden file(s) differ"]),
            ]
            for now, code, shown in cases:
                with self.subTest(now=sorted(now)):
                    out = io.StringIO()
                    with contextlib.redirect_stdout(out):
                        self.assertEqual(check(now, directory), code)
                    for text in shown:
                        self.assertIn(text, out.getvalue())
            self.assertEqual(sorted(os.listdir(directory)), ["one.json", "two.json"])


if __name__ == "__main__":
    unittest.main()

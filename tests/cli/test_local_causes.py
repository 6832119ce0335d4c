"""A local failure keeps its code and message and says why in its details,
with the file involved, so that a person or an agent knows what to fix."""

import os
import unittest

from cli_support import CliTestCase
from credential_support import config_file, write_config
from failures import LOCAL_FAILURE


class LocalCauseTest(CliTestCase):
    def test_each_unusable_configuration_names_its_cause_and_file(self):
        cases = [
            ("malformed", lambda: write_config(self.home, "{"), "config_invalid", config_file),
            ("not an object", lambda: write_config(self.home, "[]"), "config_invalid", config_file),
            ("over 1 MiB", lambda: write_config(self.home, " " * (1024 * 1024 + 1)), "config_too_large", config_file),
            ("open to others", lambda: write_config(self.home, {}, mode=0o644), "permission", config_file),
            ("a directory in its place", lambda: os.makedirs(config_file(self.home)), "config_invalid", config_file),
        ]
        for label, make, cause, path in cases:
            with self.subTest(label):
                make()
                for args in (["config", "list"], ["config", "use", "--name", "x"]):
                    envelope = self.assertFailure(self.run_cli(*args), *LOCAL_FAILURE)
                    self.assertEqual(envelope["error"]["details"], {"cause": cause, "path": path(self.home)})
                target = config_file(self.home)
                if os.path.isdir(target):
                    os.rmdir(target)
                else:
                    os.remove(target)


if __name__ == "__main__":
    unittest.main()

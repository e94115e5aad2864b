#!/usr/bin/env python3
"""Builds Kestrand's Debian package from the configured build folder and checks it.

The package is installed into a scratch root (dpkg --root, maintainer scripts
run without a chroot and see DPKG_ROOT), so the machine's own /opt/kestrand,
units and dpkg database stay untouched. Needs root (dpkg, chattr).

usage: package_test.py <build-dir>
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = None
REFUSAL = "Kestrand can update when no block runs. Check again after the block ends."
PREFIX = "/opt/kestrand"


def run(args, check=True, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise AssertionError("the package test installs into a scratch root with dpkg and chattr: run it as root")
        cls.work = tempfile.mkdtemp(prefix="kestrand-package-")
        run(["cpack", "-G", "DEB", "-B", cls.work], cwd=BUILD_DIR)
        debs = [f for f in os.listdir(cls.work) if f.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError(f"expected one .deb in {cls.work}, found {debs}")
        cls.deb = os.path.join(cls.work, debs[0])

    @classmethod
    def tearDownClass(cls):
        root = os.path.join(cls.work, "root")
        if os.path.isdir(root):
            subprocess.run(["chattr", "-R", "-i", root + PREFIX], capture_output=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    def new_root(self, name):
        root = os.path.join(self.work, name)
        os.makedirs(os.path.join(root, "var/lib/dpkg/info"))
        os.makedirs(os.path.join(root, "var/lib/dpkg/updates"))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        return root

    def dpkg(self, root, *args, check=True):
        return run(["dpkg", "--root", root, "--force-script-chrootless", "--force-depends",
                    "--force-not-root", *args], check=check)

    def test_control_names_the_package_and_its_scripts(self):
        info = run(["dpkg-deb", "--info", self.deb]).stdout
        self.assertIn("Package: kestrand", info)
        for script in ("preinst", "postinst", "prerm", "postrm"):
            self.assertIn(script, info)
        self.assertIn("Depends:", info)
        self.assertIn("iptables", info)

    def test_files_and_modes(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout
        entries = {}
        for line in listing.splitlines():
            fields = line.split()
            mode, owner, path = fields[0], fields[1], fields[5]
            entries[path.lstrip(".")] = (mode, owner)
        expected = {
            PREFIX + "/bin/kestrand": "-rwxr-xr-x",
            PREFIX + "/libexec/kestrand-daemon": "-rwxr-xr-x",
            PREFIX + "/libexec/kestrand-filter": "-rwxr-xr-x",
            PREFIX + "/share/kestrand/hostlists/social.txt": "-rw-r--r--",
            PREFIX + "/share/kestrand/info/kestrand-filter.json": "-rw-r--r--",
            "/lib/systemd/system/studio.velno.Kestrand.daemon.service": "-rw-r--r--",
            "/lib/systemd/system/studio.velno.Kestrand.filter.service": "-rw-r--r--",
            "/usr/lib/tmpfiles.d/kestrand.conf": "-rw-r--r--",
            "/usr/share/polkit-1/rules.d/10-studio.velno.Kestrand.rules": "-rw-r--r--",
            "/usr/share/applications/studio.velno.Kestrand.desktop": "-rw-r--r--",
            "/usr/share/icons/hicolor/scalable/apps/studio.velno.Kestrand.svg": "-rw-r--r--",
        }
        for path, mode in expected.items():
            self.assertIn(path, entries, f"{path} is not in the package")
            self.assertEqual(entries[path], (mode, "root/root"), path)
        # Nothing in the package may be writable by anyone but root.
        for path, (mode, owner) in entries.items():
            self.assertEqual(owner, "root/root", path)
            self.assertNotEqual(mode[8], "w", f"{path} is writable by everyone")
            self.assertNotEqual(mode[5], "w", f"{path} is writable by its group")

    def test_units_point_into_the_prefix(self):
        root = self.new_root("units")
        self.dpkg(root, "-i", self.deb)
        for name in ("daemon", "filter"):
            with open(f"{root}/lib/systemd/system/studio.velno.Kestrand.{name}.service") as unit:
                text = unit.read()
            self.assertIn(f"ExecStart={PREFIX}/libexec/kestrand-{name}", text)
            self.assertIn("Restart=always", text)
        with open(f"{root}/usr/share/applications/studio.velno.Kestrand.desktop") as entry:
            self.assertIn(f"Exec={PREFIX}/bin/kestrand", entry.read())
        self.assertTrue(os.access(f"{root}{PREFIX}/libexec/kestrand-daemon", os.X_OK))
        st = os.stat(f"{root}{PREFIX}/libexec/kestrand-filter")
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o755)
        self.assertEqual((st.st_uid, st.st_gid), (0, 0))

    def test_upgrade_and_removal_are_refused_while_the_prefix_is_immutable(self):
        root = self.new_root("locked")
        self.dpkg(root, "-i", self.deb)
        daemon = f"{root}{PREFIX}/libexec/kestrand-daemon"
        before = os.stat(daemon)
        locked = run(["chattr", "+i", root + PREFIX], check=False)
        if locked.returncode != 0:
            raise AssertionError(f"chattr +i failed (needs CAP_LINUX_IMMUTABLE and ext4-like files): {locked.stderr}")
        try:
            upgrade = self.dpkg(root, "-i", self.deb, check=False)
            self.assertNotEqual(upgrade.returncode, 0)
            self.assertIn(REFUSAL, upgrade.stderr + upgrade.stdout)
            self.assertEqual(os.stat(daemon).st_mtime_ns, before.st_mtime_ns)
            removal = self.dpkg(root, "-r", "kestrand", check=False)
            self.assertNotEqual(removal.returncode, 0)
            self.assertIn(REFUSAL, removal.stderr + removal.stdout)
            self.assertTrue(os.path.exists(daemon))
        finally:
            run(["chattr", "-i", root + PREFIX])
        # Once nothing blocks, both go through.
        self.dpkg(root, "-i", self.deb)
        self.dpkg(root, "-r", "kestrand")
        self.assertFalse(os.path.exists(daemon))


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""Sets what wixl leaves to chance in an installer's summary information.

Usage: set_summary.py MSI PACKAGE_CODE EPOCH

The package code (the summary's revision number) and the creation and
last-saved times, which wixl takes from a random number and the clock, become
the given ones. Needs the GObject bindings of the msitools library.
"""
import sys

import gi

gi.require_version('Libmsi', '1.0')
from gi.repository import Libmsi  # noqa: E402

# FILETIME counts 100 ns steps from 1601-01-01; Unix time seconds from 1970.
FILETIME_OF_1970 = 11644473600 * 10_000_000


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    path, package_code, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    database = Libmsi.Database.new(path, Libmsi.DbFlags.TRANSACT, None)
    summary = Libmsi.SummaryInfo.new(database, 3)
    time = FILETIME_OF_1970 + epoch * 10_000_000
    summary.set_filetime(Libmsi.Property.CREATED_TM, time)
    summary.set_filetime(Libmsi.Property.LASTSAVED_TM, time)
    summary.set_string(Libmsi.Property.UUID, package_code)
    summary.persist()
    database.commit()


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""The host half of the receipt tests: every receipt a test left in FOLDER must be valid under
the receipt's JSON Schema (draft 2020-12, formats checked), and there must be at least one.

    check_receipts.py <schema> <folder>
"""
import json
import pathlib
import sys

import jsonschema


def main():
    schema_path, folder = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    schema = json.loads(schema_path.read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    receipts = sorted(folder.glob("*.json"))
    if not receipts:
        print(f"no receipt in {folder}: the test that writes them did not run or failed", file=sys.stderr)
        return 1
    failed = 0
    for receipt in receipts:
        errors = list(validator.iter_errors(json.loads(receipt.read_text(encoding="utf-8"))))
        for error in errors:
            print(f"{receipt.name}: {'/'.join(map(str, error.absolute_path))}: {error.message}", file=sys.stderr)
        failed += bool(errors)
        print(f"{receipt.name}: {'INVALID' if errors else 'valid'}")
    print(f"{len(receipts) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

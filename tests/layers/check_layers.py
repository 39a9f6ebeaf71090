#!/usr/bin/env python3
"""Checks that the libraries of src/ include one way: a folder's files include only headers of
its own folder and of the folders below it, and nothing below ui/ includes a GUI header (those
libraries link QtCore only). Prints each offending line and exits with 1 when there is one.
   check_layers.py SRC_DIR"""
import os
import re
import sys

# From the bottom up, as src/CMakeLists.txt adds them (the build stacks them in that order);
# each may use the ones before it.
_ORDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "CMakeLists.txt")
with open(_ORDER, encoding="utf-8") as _f:
    LAYERS = re.findall(r"^\s*add_subdirectory\(\s*(\w+)\s*\)", _f.read(), re.M)
RANK = {name: i for i, name in enumerate(LAYERS)}
OWN_INCLUDE = re.compile(r'\s*#\s*include\s*"([A-Za-z]+)/')
GUI_INCLUDE = re.compile(
    r'\s*#\s*include\s*<(QtWidgets/|QtGui/|QWidget|QDialog|QMainWindow|QMessageBox|QApplication|'
    r'QGuiApplication|QAbstractItemView|QTreeView|QTableView|QLabel|QAction|QMenu|QToolBar|'
    r'QLineEdit|QPushButton|QSlider|QComboBox|QCheckBox|QFileDialog|QStatusBar|QStyle|'
    r'QSystemTrayIcon|QHeaderView|QSplitter|QLayout|QBoxLayout|QGridLayout|QFormLayout|QSpinBox|'
    r'QTabWidget|QListWidget|QTreeWidget|QTableWidget|QProgressBar|QScrollArea|QFrame|QGroupBox|'
    r'QRadioButton|QToolButton|QDialogButtonBox|QInputDialog|QShortcut|QActionGroup|QPainter|'
    r'QPixmap|QIcon|QImage|QColor|QFont|QKeySequence|QClipboard)\b')


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else "src"
    problems = []
    for layer in LAYERS:
        folder = os.path.join(src, layer)
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = OWN_INCLUDE.match(line)
                        if m and m.group(1) in RANK and RANK[m.group(1)] > RANK[layer]:
                            problems.append(f"{path}:{number}: {layer}/ includes {m.group(1)}/ above it: {line.strip()}")
                        if RANK[layer] < RANK["ui"] and GUI_INCLUDE.match(line):
                            problems.append(f"{path}:{number}: GUI header below ui/: {line.strip()}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

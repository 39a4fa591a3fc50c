#!/usr/bin/env python3
"""Checks that the includes of src/ keep to the layers of the build (src/CMakeLists.txt).

    tests/check_layers.py [ROOT]     checks the tree at ROOT (default: the one holding this file)
    tests/check_layers.py --self-test

The rules:
  - the game (flow, duel, options, graphics, platform) includes nothing from pc/ except
    pc/pc.h, and nothing of a host (hosts/) or a program (apps/);
  - the stand-in PC (src/pc) includes no header of the game, of a host, of a program or of
    the command-line helpers: it is the PC alone;
  - what the hosts share (hosts/common) includes no host, no game and no program;
  - a host (hosts/headless, hosts/window, hosts/web) includes no other host's header, and
    nothing of the game or of a program;
  - the network layer (hosts/net) includes no host, nothing of the game but its one list of
    the data files (flow/data_manifest.inc), and no program; what the hosts share includes
    nothing of it;
  - the transports (the Link, the TCP link, the listener and the page's WebSocket) include
    nothing of what runs on them (the handshake, the relay's rooms, the lockstep, the seats);
  - the command-line helpers (cli/) include nothing of the game, the PC, a host or a program;
  - no include cycle between the game's folders;
  - SDL headers only in src/hosts/window, and not in the window host's header or its SDL-free
    parts (anywhere under src, tests, tools, bench and fuzz).

Each violation is printed as FILE:LINE: what is wrong; the status is 1 if there is any.
"""

import os
import re
import sys
import tempfile

GAME = ("flow", "duel", "options", "graphics", "platform")
HOSTS = ("hosts/headless", "hosts/window", "hosts/web")
COMMON = "hosts/common"
NET = "hosts/net"
# The one list of the data files, read by the build, the game and the network's handshake.
DATA_MANIFEST = "flow/data_manifest.inc"
WINDOW = "src/hosts/window/"
SCANNED = ("src", "tests", "tools", "bench", "fuzz")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
# Files of the window host that the rest of the program sees or that the unit tests link
# without SDL.
SDL_FREE = ("window_host.h", "scaling.h", "scaling.cpp", "arguments.h", "arguments.cpp",
            "picture_state.h", "picture_state.cpp", "display.h", "window_log.h", "legend.h",
            "legend.cpp", "status_screen.h", "status_screen.cpp", "banner.h", "banner.cpp")

# The transports below the Link, and the headers of what runs on a Link.
TRANSPORTS = ("src/hosts/net/link.h", "src/hosts/net/tcp_link.h", "src/hosts/net/tcp_link.cpp",
              "src/hosts/net/listener.h", "src/hosts/net/listener.cpp", "src/hosts/net/sockets.h",
              "src/hosts/net/sockets.cpp", "src/hosts/web/web_link.h",
              "src/hosts/web/web_link.cpp")
ON_A_LINK = ("hosts/net/handshake.h", "hosts/net/relay_client.h", "hosts/net/lockstep.h",
             "hosts/net/seats.h")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SDL_HEADER = re.compile(r"^(SDL2/)?SDL[A-Za-z0-9_]*\.h$")


def includes(root):
    """Yields (file, line number, header, quoted) for every include of the scanned folders,
    file relative to root."""
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match:
                            yield relative, number, match.group(2), match.group(1) == '"'


def folder_of(path):
    """The folder of a path below src/: "hosts/window" for hosts/window/scaling.h, "pc" for
    pc/vga.h."""
    return path.rsplit("/", 1)[0] if "/" in path else ""


def top_of(folder):
    return folder.split("/", 1)[0]


def find_cycles(edges):
    """The strongly connected components of more than one folder (Tarjan)."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []
    nodes = sorted(set(edges) | {b for targets in edges.values() for b in targets})

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.add(member)
                if member == node:
                    break
            if len(component) > 1:
                components.append(component)

    for node in nodes:
        if node not in index:
            visit(node)
    return components


def check(root):
    violations = []
    game_edges = {}  # folder -> {folder: [(file, line, header)]}
    for file, line, header, quoted in includes(root):
        where = f"{file}:{line}"
        if SDL_HEADER.match(header):
            inside = file.startswith(WINDOW)
            if not inside:
                violations.append(f"{where}: {header} outside {WINDOW.rstrip('/')}")
            elif file.rsplit("/", 1)[1] in SDL_FREE:
                violations.append(f"{where}: {header} in a file of the window host that "
                                  "must stay free of SDL")
            continue
        if not file.startswith("src/") or not quoted:
            continue
        if not os.path.isfile(os.path.join(root, "src", header)):
            continue
        if file in TRANSPORTS and header in ON_A_LINK:
            violations.append(f"{where}: the transport includes {header}, which runs on it")
        source = folder_of(file[len("src/"):])
        target = folder_of(header)
        above_hosts = top_of(target) in GAME or top_of(target) == "apps"
        if top_of(source) in GAME:
            if top_of(target) == "pc" and header != "pc/pc.h":
                violations.append(f"{where}: the game includes {header}; it reaches the PC "
                                  "only through pc/pc.h")
            elif top_of(target) == "hosts":
                violations.append(f"{where}: the game includes the host header {header}")
            elif top_of(target) == "apps":
                violations.append(f"{where}: the game includes a program's header {header}")
            elif top_of(target) in GAME and target != source:
                game_edges.setdefault(source, {}).setdefault(target, []).append(
                    (where, header))
        elif source == "pc":
            if above_hosts:
                violations.append(f"{where}: the stand-in PC includes {header} from above it")
            elif top_of(target) == "hosts":
                violations.append(f"{where}: the stand-in PC includes the host header {header}")
            elif top_of(target) == "cli":
                violations.append(f"{where}: the stand-in PC includes {header}; it is the PC "
                                  "alone")
        elif top_of(source) == "cli":
            if target != source:
                violations.append(f"{where}: the command-line helpers include {header}; they "
                                  "know neither the game nor the PC")
        elif source == NET:
            if target in HOSTS:
                violations.append(f"{where}: the network layer includes the host header "
                                  f"{header}")
            elif above_hosts and header != DATA_MANIFEST:
                violations.append(f"{where}: the network layer includes {header} from above it")
        elif source == COMMON:
            if above_hosts or target in HOSTS or target == NET:
                violations.append(f"{where}: what the hosts share includes {header}, which "
                                  "is above it")
        elif source in HOSTS:
            if target in HOSTS and target != source:
                violations.append(f"{where}: the host {source} includes another host's "
                                  f"header {header}")
            elif above_hosts:
                violations.append(f"{where}: the host {source} includes {header} from above "
                                  "it")
    for component in find_cycles(game_edges):
        names = sorted(component)
        cycle = ", ".join(names[:-1]) + " and " + names[-1]
        for source in sorted(component):
            for target, sites in sorted(game_edges[source].items()):
                if target in component:
                    for where, header in sites:
                        violations.append(f"{where}: {header} is part of an include cycle "
                                          f"between {cycle}")

    def order(violation):
        file, line, _ = violation.split(":", 2)
        return file, int(line)

    return sorted(violations, key=order)


def self_test():
    """Builds a small tree with one violation of each kind beside allowed includes and checks
    that exactly the violations are reported."""
    files = {
        "src/pc/pc.h": "",
        "src/pc/machine.h": '#include "pc/pc.h"\n',
        "src/pc/vga.cpp": '#include "pc/machine.h"\n#include "flow/game.h"\n',
        "src/pc/xms.cpp": '#include "hosts/headless/host.h"\n',
        "src/pc/keys.cpp": '#include "cli/words.h"\n',
        "src/cli/words.h": '#include "pc/pc.h"\n',
        "src/hosts/common/feed.h": ('#include "pc/machine.h"\n#include "cli/words.h"\n'
                                    '#include "hosts/headless/host.h"\n'),
        "src/hosts/headless/host.h": ('#include "pc/machine.h"\n#include "hosts/common/feed.h"\n'
                                      '#include "flow/game.h"\n'),
        "src/hosts/window/scaling.h": "#include <SDL2/SDL_keycode.h>\n",
        "src/hosts/window/window_host.cpp": ('#include <SDL.h>\n'
                                             '#include "hosts/window/scaling.h"\n'),
        "src/hosts/web/web_host.cpp": ('#include "pc/machine.h"\n'
                                       '#include "hosts/window/scaling.h"\n'),
        "src/flow/game.h": "",
        "src/flow/game.cpp": ('#include "flow/game.h"\n#include "duel/duel.h"\n'
                              '#include "pc/pc.h"\n#include "pc/machine.h"\n'
                              '#include "apps/tool.h"\n#include "hosts/common/feed.h"\n'
                              '#include <vector>\n'),
        "src/duel/duel.h": '#include "options/options.h"\n#include "graphics/font.h"\n',
        "src/options/options.h": '// a comment: #include "duel/duel.h"\n#include "duel/duel.h"\n',
        "src/graphics/font.h": "#include <SDL2/SDL.h>\n",
        "src/apps/tool.h": '#include "hosts/headless/host.h"\n#include "hosts/window/scaling.h"\n',
        "tests/unit/window_test.cpp": '#include "SDL_events.h"\n',
        "src/hosts/net/link.h": ('#include "hosts/common/feed.h"\n'
                                 '#include "flow/data_manifest.inc"\n'
                                 '#include "hosts/headless/host.h"\n#include "flow/game.h"\n'),
        "src/flow/data_manifest.inc": "",
        "src/hosts/common/net_user.h": '#include "hosts/net/link.h"\n',
        "src/hosts/net/lockstep.h": '#include "hosts/net/link.h"\n',
        "src/hosts/net/tcp_link.cpp": ('#include "hosts/net/link.h"\n'
                                       '#include "hosts/net/lockstep.h"\n'),
    }
    expected = [
        "src/cli/words.h:1: the command-line helpers include pc/pc.h; they know neither the "
        "game nor the PC",
        "src/duel/duel.h:1: options/options.h is part of an include cycle between duel and "
        "options",
        "src/flow/game.cpp:4: the game includes pc/machine.h; it reaches the PC only through "
        "pc/pc.h",
        "src/flow/game.cpp:5: the game includes a program's header apps/tool.h",
        "src/flow/game.cpp:6: the game includes the host header hosts/common/feed.h",
        "src/graphics/font.h:1: SDL2/SDL.h outside src/hosts/window",
        "src/hosts/common/feed.h:3: what the hosts share includes hosts/headless/host.h, which "
        "is above it",
        "src/hosts/common/net_user.h:1: what the hosts share includes hosts/net/link.h, which is "
        "above it",
        "src/hosts/headless/host.h:3: the host hosts/headless includes flow/game.h from above "
        "it",
        "src/hosts/net/link.h:3: the network layer includes the host header hosts/headless/host.h",
        "src/hosts/net/link.h:4: the network layer includes flow/game.h from above it",
        "src/hosts/net/tcp_link.cpp:2: the transport includes hosts/net/lockstep.h, which runs "
        "on it",
        "src/hosts/web/web_host.cpp:2: the host hosts/web includes another host's header "
        "hosts/window/scaling.h",
        "src/hosts/window/scaling.h:1: SDL2/SDL_keycode.h in a file of the window host that "
        "must stay free of SDL",
        "src/options/options.h:2: duel/duel.h is part of an include cycle between duel and "
        "options",
        "src/pc/keys.cpp:1: the stand-in PC includes cli/words.h; it is the PC alone",
        "src/pc/vga.cpp:2: the stand-in PC includes flow/game.h from above it",
        "src/pc/xms.cpp:1: the stand-in PC includes the host header hosts/headless/host.h",
        "tests/unit/window_test.cpp:1: SDL_events.h outside src/hosts/window",
    ]
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        found = check(root)
        # Without the cycle and the stray includes the same tree passes.
        for name in ("src/options/options.h", "src/graphics/font.h", "src/pc/vga.cpp",
                     "src/pc/xms.cpp", "src/pc/keys.cpp", "src/hosts/window/scaling.h",
                     "src/hosts/web/web_host.cpp",
                     "tests/unit/window_test.cpp"):
            with open(os.path.join(root, name), "w", encoding="utf-8") as out:
                out.write('#include "pc/pc.h"\n')
        with open(os.path.join(root, "src/flow/game.cpp"), "w", encoding="utf-8") as out:
            out.write('#include "duel/duel.h"\n#include "pc/pc.h"\n')
        with open(os.path.join(root, "src/hosts/net/link.h"), "w", encoding="utf-8") as out:
            out.write('#include "hosts/common/feed.h"\n#include "flow/data_manifest.inc"\n')
        os.remove(os.path.join(root, "src/hosts/common/net_user.h"))
        with open(os.path.join(root, "src/hosts/net/tcp_link.cpp"), "w", encoding="utf-8") as out:
            out.write('#include "hosts/net/link.h"\n')
        with open(os.path.join(root, "src/cli/words.h"), "w", encoding="utf-8") as out:
            out.write("#include <string>\n")
        with open(os.path.join(root, "src/hosts/common/feed.h"), "w", encoding="utf-8") as out:
            out.write('#include "pc/machine.h"\n#include "cli/words.h"\n')
        with open(os.path.join(root, "src/hosts/headless/host.h"), "w", encoding="utf-8") as out:
            out.write('#include "pc/machine.h"\n#include "hosts/common/feed.h"\n')
        clean = check(root)
    if found != expected or clean:
        print("the layer check does not find what it should:")
        for line in sorted(set(expected) - set(found)):
            print(f"  missed: {line}")
        for line in sorted(set(found) - set(expected)):
            print(f"  unexpected: {line}")
        for line in clean:
            print(f"  reported in the clean tree: {line}")
        return 1
    print(f"the layer check finds all {len(expected)} violations and passes the clean tree")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print("usage: check_layers.py [ROOT] | --self-test", file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(__file__), "..")
    violations = check(root)
    for line in violations:
        print(line)
    if violations:
        print(f"{len(violations)} include(s) break the layers (see src/CMakeLists.txt)")
        return 1
    print("the includes keep to the layers; SDL stays in src/hosts/window")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

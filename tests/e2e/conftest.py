"""The programs under test, as options of every end-to-end script (see e2e_support/runner.py,
which runs each script's cases as one ctest test)."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import outcome  # noqa: E402


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("kelmora", "the programs under test")
    group.addoption("--game", help="the game, kelmora")
    group.addoption("--scripted-window", help="kelmora-scripted-window")
    group.addoption("--sim", help="kelmora-sim")
    group.addoption("--desktop", default="xvfb",
                    help="where the window checks run: xvfb, sway, mutter, gnome-shell, kwin")
    group.addoption("--reduced", action="store_true", help="window_matches_sim: fewer scales, no window states")
    group.addoption("--no-memfd", help="window_matches_sim: the shim that makes memfd_create fail")
    group.addoption("--screenshot", help="game_under_xvfb: write a screenshot of play there")


def pytest_configure(config: pytest.Config) -> None:
    outcome.UNDER_PYTEST = True


def _program(request: pytest.FixtureRequest, option: str) -> str:
    path = request.config.getoption(option)
    if not path:
        pytest.fail("give --%s" % option.replace("_", "-"), pytrace=False)
    return os.path.abspath(path)


@pytest.fixture(scope="session")
def game(request: pytest.FixtureRequest) -> str:
    return _program(request, "game")


@pytest.fixture(scope="session")
def scripted_window(request: pytest.FixtureRequest) -> str:
    return _program(request, "scripted_window")


@pytest.fixture(scope="session")
def sim(request: pytest.FixtureRequest) -> str:
    return _program(request, "sim")

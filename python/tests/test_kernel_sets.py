import numpy as np
import pytest

import lumora


@pytest.fixture
def automatic_afterwards():
    yield
    lumora.force_kernel_set(None)


def test_every_runnable_set_gives_the_same_bytes(automatic_afterwards, photo):
    runnable = lumora.kernel_sets()
    assert runnable[0] == "portable" and lumora.kernel_set_name() in runnable
    skipped = sorted(set(lumora.kernel_sets(runnable=False)) - set(runnable))
    results = {}
    for name in runnable:
        lumora.force_kernel_set(name)
        assert lumora.kernel_set_name() == name
        results[name] = (lumora.scale(photo, (301, 187), filter="cubic"),
                         lumora.process(photo, (224, 224), rotate=90, gamma=1.3, layout="chw"))
    for name in runnable[1:]:
        assert all(np.array_equal(a, b) for a, b in zip(results[name], results["portable"])), name
    if skipped:
        pytest.skip(f"compared {', '.join(runnable)}; this processor cannot run {', '.join(skipped)}")


def test_unknown_set_is_refused(automatic_afterwards):
    before = lumora.kernel_set_name()
    with pytest.raises(ValueError, match="not available"):
        lumora.force_kernel_set("sse9")
    assert lumora.kernel_set_name() == before


def test_names_and_counts_of_other_types_are_refused():
    with pytest.raises(TypeError, match="name must be a kernel set's name or None, got int"):
        lumora.force_kernel_set(3)
    with pytest.raises(ValueError, match="channels must be 1 to 65535, got 1000000000"):
        lumora.planar_array((8, 8), channels=10**9)

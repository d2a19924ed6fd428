from typing import Any, Callable, Optional, Sequence

from .. import _Path

EXTENSIONS: tuple[str, ...]

def process_file(path: str, output: str, options: dict[str, Any]) -> dict[str, Any]: ...
def process_files(paths: Sequence[_Path], out_dir: _Path, *, client: Any = ..., ext: str = ...,
                  workers: Optional[int] = ...,
                  progress: Optional[Callable[[int, int, dict[str, Any]], Any]] = ...,
                  overwrite: bool = ..., **process_options: Any) -> list[dict[str, Any]]: ...
def process_video(path: str, output: str, job: Any) -> dict[str, Any]: ...
def process_videos(paths: Sequence[_Path], out_dir: _Path, *, every: Optional[int] = ...,
                   fps: Optional[float] = ..., indices: Optional[Sequence[int]] = ...,
                   client: Any = ..., workers: Optional[int] = ...,
                   progress: Optional[Callable[[int, int, dict[str, Any]], Any]] = ...,
                   overwrite: bool = ..., **options: Any) -> list[dict[str, Any]]: ...

"""float32 batches for a network from a folder of images: a torch DataLoader
with four worker processes, each frame made by lumora in its worker.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/dataloader.py FOLDER
"""

import pathlib
import sys

from torch.utils.data import DataLoader, Dataset

import lumora
from lumora.transforms import Process

MEAN, STD = (0.485, 0.456, 0.406), (0.229, 0.224, 0.225)


class Images(Dataset):
    def __init__(self, folder, transform):
        self.paths = sorted(p for p in pathlib.Path(folder).iterdir()
                            if p.suffix.lower() in (".png", ".jpg", ".jpeg", ".ppm"))
        self.transform = transform

    def __len__(self):
        return len(self.paths)

    def __getitem__(self, i):
        path = self.paths[i]
        try:
            # (3, 224, 224) float32, ToTensor + Normalize's numbers, a tensor over lumora's result.
            return self.transform(lumora.read_image(path))
        except ValueError as e:  # an image the processor refuses: say which
            raise ValueError(f"{path}: {e}") from None


def loader(folder, batch_size=8):
    transform = Process((224, 224), mode="fill", dtype="float32", mean=MEAN, std=STD,
                        to_tensor=True)
    return DataLoader(Images(folder, transform), batch_size=batch_size, num_workers=4)


if __name__ == "__main__":
    if len(sys.argv) != 2 or not pathlib.Path(sys.argv[1]).is_dir():
        sys.exit(f"usage: {sys.argv[0]} FOLDER (a folder of PNG, JPEG or PPM images)")
    for batch in loader(sys.argv[1]):
        print(batch.shape, batch.dtype)  # torch.Size([8, 3, 224, 224]) torch.float32

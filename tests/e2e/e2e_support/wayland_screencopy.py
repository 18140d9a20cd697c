"""One output's picture in its own device pixels, through wlroots' screencopy protocol,
spoken over the compositor's socket: what the output shows, pixel for pixel, where grim
resamples its shot to the output's logical size times its scale (sway truncates 1280 x 800
at 3 to 426 x 266, so grim's picture is not the output's).

Only the requests and events needed are encoded here: wl_output, wl_shm, wl_shm_pool,
zxdg_output_manager_v1 / zxdg_output_v1 (for the outputs' names),
zwlr_screencopy_manager_v1 and zwlr_screencopy_frame_v1, all at version 1 but the
xdg_output's 2."""
import mmap
import os
import struct
from typing import Dict, Tuple

from .screenshots import Image
from .wayland_input import WaylandClient, WaylandError

# wl_shm formats by the byte order of a pixel in memory: where red, green and blue lie.
CHANNELS = {
    0: (2, 1, 0),           # ARGB8888: B G R A
    1: (2, 1, 0),           # XRGB8888: B G R X
    0x34324241: (0, 1, 2),  # ABGR8888: R G B A
    0x34324258: (0, 1, 2),  # XBGR8888: R G B X
}
Y_INVERT = 1  # zwlr_screencopy_frame_v1.flags


class ScreenCopy(WaylandClient):
    """A connection for screenshots of one output by its name."""

    def __init__(self, socket_path: str):
        super().__init__(socket_path)
        self.manager = self._bind("zwlr_screencopy_manager_v1", 1)
        self.shm = self._bind("wl_shm", 1)
        self.outputs = self._outputs_by_name()

    def _outputs_by_name(self) -> Dict[str, int]:
        xdg = self._bind("zxdg_output_manager_v1", 2)
        asked: Dict[int, int] = {}  # zxdg_output_v1 -> wl_output
        for interface, name in self.announced:
            if interface == "wl_output":
                output = self._bind("wl_output", 1, name)
                xdg_output = self._new_id()
                self._send(xdg, 1, struct.pack("<II", xdg_output, output))  # get_xdg_output
                asked[xdg_output] = output
        named: Dict[str, int] = {}
        callback = self._sync()
        while True:
            obj, opcode, payload = self._event()
            if obj in asked and opcode == 3:  # zxdg_output_v1.name
                named[self._string(payload)[0]] = asked[obj]
            if obj == callback:
                return named

    def shot(self, output_name: str) -> Image:
        if output_name not in self.outputs:
            raise WaylandError("the compositor has no output %s (it has %s)" % (output_name, sorted(self.outputs)))
        frame = self._new_id()
        self._send(self.manager, 0, struct.pack("<IiI", frame, 0, self.outputs[output_name]))  # capture_output
        opcode, payload = self._frame_event(frame)
        while opcode != 0:  # buffer
            opcode, payload = self._frame_event(frame)
        pixel_format, width, height, stride = struct.unpack("<IIII", payload[:16])
        if pixel_format not in CHANNELS:
            raise WaylandError("the compositor copies in wl_shm format %#x, which the tests cannot read" % pixel_format)
        size = stride * height
        fd = os.memfd_create("screencopy")
        try:
            os.ftruncate(fd, size)
            pool, buffer = self._new_id(), self._new_id()
            self._send(self.shm, 0, struct.pack("<Ii", pool, size), fds=[fd])  # create_pool
            self._send(pool, 0, struct.pack("<IiiiiI", buffer, 0, width, height, stride, pixel_format))  # create_buffer
            self._send(frame, 0, struct.pack("<I", buffer))  # copy
            flags = 0
            while True:
                opcode, payload = self._frame_event(frame)
                if opcode == 1:  # flags
                    flags = struct.unpack("<I", payload[:4])[0]
                elif opcode == 2:  # ready
                    break
            with mmap.mmap(fd, size, prot=mmap.PROT_READ) as pixels:
                image = rgb_image(bytes(pixels), width, height, stride, CHANNELS[pixel_format], flags & Y_INVERT != 0)
            self._send(buffer, 0, b"")  # wl_buffer.destroy
            self._send(pool, 1, b"")    # wl_shm_pool.destroy
            self._send(frame, 1, b"")   # zwlr_screencopy_frame_v1.destroy
            return image
        finally:
            os.close(fd)

    def _frame_event(self, frame: int) -> Tuple[int, bytes]:
        """The frame's next event as (opcode, payload); its failed event raises."""
        while True:
            obj, opcode, payload = self._event()
            if obj == frame:
                if opcode == 3:  # failed
                    raise WaylandError("the compositor could not copy the output")
                return opcode, payload


def rgb_image(pixels: bytes, width: int, height: int, stride: int, channels: Tuple[int, int, int],
              y_invert: bool) -> Image:
    """The RGB picture of 4-byte pixels rows of stride bytes apart, with red, green and blue at
    the given bytes of each pixel, bottom row first where y_invert."""
    rows = [pixels[y * stride:y * stride + 4 * width] for y in range(height)]
    if y_invert:
        rows.reverse()
    packed = b"".join(rows)
    rgb = bytearray(3 * width * height)
    for i, channel in enumerate(channels):
        rgb[i::3] = packed[channel::4]
    return Image.from_rgb(width, height, bytes(rgb))


def output_shot(socket_path: str, output_name: str) -> Image:
    """The output's picture as it is now, in its device pixels."""
    client = ScreenCopy(socket_path)
    try:
        return client.shot(output_name)
    finally:
        client.close()

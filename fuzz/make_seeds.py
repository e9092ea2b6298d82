#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/ (run from fuzz/).

The seeds are small valid inputs, one for each path the targets take; the fuzzer mutates them.
The configuration seeds are built from the factory image table in config/FactoryImages.cpp.
"""
import os
import re
import struct


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(frame):
    c = crc16(frame)
    return bytes(frame) + bytes([c & 0xFF, c >> 8])


def put(target, name, data):
    folder = os.path.join("corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- Replies: request index, bytes per read, then the reply.
put("fuzz_reply", "noop", bytes([0, 0]) + with_crc([1, 0, 0, 0, 0, 0x12]))
put("fuzz_reply", "read4", bytes([1, 3]) + with_crc([1, 3, 8, 0, 0x74, 0xCB, 0xB1, 0, 0, 0, 0]))
put("fuzz_reply", "clock", bytes([2, 5]) + with_crc([1, 3, 28] + [5, 0, 12, 30, 6, 15, 20, 26] + [0] * 20))
put("fuzz_reply", "write1", bytes([6, 1]) + with_crc([1, 6, 0, 60, 0, 1]))
put("fuzz_reply", "writeN", bytes([7, 0]) + with_crc([1, 0x10, 0, 204, 0, 8]))
put("fuzz_reply", "archive", bytes([8, 7]) + with_crc([1, 0x41, 3, 4] + list(range(8))))
put("fuzz_reply", "programs", bytes([11, 0]) + with_crc([1, 0x42, 1, 8] + list(range(8))))
put("fuzz_reply", "program_ack", bytes([13, 2]) + with_crc([1, 0x42, 3]))
put("fuzz_reply", "exception", bytes([3, 1]) + with_crc([1, 0x83, 2]))
put("fuzz_reply", "bad_crc", bytes([1, 0]) + bytes([1, 3, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]))


# --- Archive frames: a block opener, sample frames and the end frame, as a .BIN holds them.
def opener(samples, period=3, sensor=11, unit=0, lo=0, hi=10000, stamp=(0, 33, 2, 5, 14, 12, 10, 20)):
    header = struct.pack("<hBBhh", period, sensor, unit, lo, hi) + bytes(stamp)
    # The first four words arrive big-endian.
    swapped = bytearray(header)
    for i in range(0, 8, 2):
        swapped[i], swapped[i + 1] = header[i + 1], header[i]
    data = bytes(swapped) + b"".join(struct.pack("<H", s) for s in samples)
    return bytes([1, 65, 2, len(data) // 2]) + data


def more(samples):
    data = b"".join(struct.pack("<H", s) for s in samples)
    return bytes([1, 65, 3, len(data) // 2]) + data


def end(number):
    return bytes([1, 65, 7, 2]) + struct.pack(">I", number)


file_bytes = (opener([2000 + 1000 * i for i in range(20)]) + more(list(range(2000, 62000, 1000)))
              + opener([30000] * 10, period=60, sensor=3, unit=0x85, lo=-50, hi=150)
              + bytes([1, 65, 3]) + end(1234567))
put("fuzz_archive_frames", "file", bytes([0]) + struct.pack("<I", 0) + file_bytes)
put("fuzz_archive_frames", "file_in_pieces", bytes([12]) + struct.pack("<I", 41) + file_bytes)
put("fuzz_archive_frames", "file_reader", bytes([1]) + struct.pack("<I", 0) + file_bytes)
frames = [opener([2000, 3000, 4000]), more([5000] * 64), end(7654321)]
put("fuzz_archive_frames", "download", bytes([2]) + struct.pack("<I", 7)
    + b"".join(bytes([len(f) + 2]) + f + b"\0\0" for f in frames))


# --- Data areas: placement, offset, chart points, then a chain of blocks.
def block(samples, period=3, stamp=(0, 59, 59, 23, 31, 12, 99, 20)):
    body = struct.pack("<hBBhh", period, 11, 0, 0, 10000) + bytes(stamp)
    body += b"".join(struct.pack("<H", s) for s in samples)
    return struct.pack("<I", len(body)) + body + struct.pack("<I", len(body))


chain = block([2000, 31000, 60000]) + block(list(range(2000, 2100)), period=0) + block([], period=61)
put("fuzz_archive_area", "chain_at_start", bytes([0]) + struct.pack("<II", 0, 0) + chain)
put("fuzz_archive_area", "chain_at_end", bytes([1]) + struct.pack("<II", 0, 5) + chain)
put("fuzz_archive_area", "chain_at_offset", bytes([2]) + struct.pack("<II", 1 << 21, 9) + chain)
put("fuzz_archive_area", "chain_repeated", bytes([3]) + struct.pack("<II", 0, 100) + chain)
put("fuzz_archive_area", "runaway_length", bytes([0]) + struct.pack("<II", 0, 0)
    + struct.pack("<I", 0xFFFFFFF0) + bytes(16))

# --- Layout files.
put("fuzz_layout_file", "defaults", b"20 5 130\r\n20 160\r\n")
put("fuzz_layout_file", "out_of_range", "-1 41 59 подпись\r\n+181 99999999999999999999\r\n".encode("cp1251"))
put("fuzz_layout_file", "one_line", b"  10\t\t7")

# --- Program files: words little-endian; a header (steps << 16), a title (number << 24 |
# seconds), the steps (type << 24 | value), a header with no steps after the last program.
def program_words(*words):
    return b"".join(struct.pack("<I", w) for w in words)


put("fuzz_program_file", "two_programs", program_words(
    2 << 16, 1 << 24 | 90, 5 << 24 | 1500, 12 << 24 | 90,
    1 << 16, 2 << 24, 18 << 24, 0))
put("fuzz_program_file", "negative_tenths", program_words(1 << 16, 3 << 24 | 5, 2 << 24 | 0xFFFFCE, 0))
put("fuzz_program_file", "cut_program", program_words(40 << 16, 1 << 24, 5 << 24))
put("fuzz_program_file", "read_reply", with_crc([1, 0x42, 1, 8]) + program_words(1 << 16, 1 << 24))

# --- Configuration images: generation, a measured value, then the file.
def factory_image():
    image = bytearray([255]) * 1024
    with open(os.path.join("..", "config", "FactoryImages.cpp"), encoding="utf-8") as f:
        table = f.read().split("FactoryRows[] = {", 1)[1].split("};", 1)[0]
    formats = {"U8": "<B", "I16": "<h", "U16": "<H", "I32": "<i", "F32": "<f"}
    for offset, kind, value in re.findall(r"\{(\d+),\s*Kind::(\w+),\s*([-\d.]+)\}", table):
        number = float(value) if kind == "F32" else int(float(value))
        packed = struct.pack(formats[kind], number)
        image[int(offset):int(offset) + len(packed)] = packed
    return bytes(image)


image = factory_image()
put("fuzz_config_image", "factory", bytes([5]) + struct.pack("<i", 123456) + image)
conventional = bytearray(image)
conventional[0], conventional[6], conventional[13] = 18, 3, 31  # volts, conventional units
put("fuzz_config_image", "conventional", bytes([4]) + struct.pack("<i", -5) + bytes(conventional))
put("fuzz_config_image", "calibration_only", bytes([1]) + struct.pack("<i", 0) + image[:108])

# --- Simulator requests: mode, then the stream (mode 0: piece size first) or sealed frames.
requests = [with_crc([1, 3, 0, 191, 0, 14]), with_crc([1, 3, 0, 204, 0x08, 32]),
            with_crc([1, 6, 0, 60, 0, 1]), with_crc([1, 0x41, 16] + [16] + [0] * 15),
            with_crc([1, 0x41, 3]), with_crc([1, 0x10, 0, 40, 0, 4, 8, 5, 0, 12, 30, 6, 15, 20, 26])]
put("fuzz_sim_requests", "stream", bytes([0, 7]) + b"".join(requests))
put("fuzz_sim_requests", "stream_four_channel", bytes([12, 3]) + b"".join(requests) + b"\x01\x03")
sealed_frames = b"".join(bytes([len(r) - 2]) + bytes(r[:-2]) for r in requests)
put("fuzz_sim_requests", "sealed", bytes([1]) + sealed_frames)
put("fuzz_sim_requests", "image_file", bytes([2]) + image)

# --- Simulator requests of function 66: a read of the program store and a two-packet write.
program_requests = [with_crc([1, 0x42, 1]), with_crc([1, 0x42, 2]),
                    with_crc([1, 0x42, 3, 12] + list(program_words(1 << 16, 1 << 24, 5 << 24))),
                    with_crc([1, 0x42, 4, 4] + list(program_words(0))),
                    with_crc([1, 0x42, 4, 4] + list(program_words(1)))]
put("fuzz_sim_requests", "programs", bytes([0, 9]) + b"".join(program_requests))

# --- Flash dump text files: chart points, then the text DumpFlash writes.
def dump_page(number, mark, period, codes, day, seconds, low, high, hex_words=True):
    page = bytearray([0xFF]) * 512
    header = struct.pack("<HBBHBBIIhh", mark, period, len(codes), sum(codes) & 0xFFFF, 11, 0,
                         day, seconds, low, high)
    page[:20] = header
    for i, c in enumerate(codes):
        page[20 + 2 * i:22 + 2 * i] = struct.pack("<H", c)
    if mark == 0xCA85:
        h, m, s = seconds // 3600 % 24, seconds // 60 % 60, seconds % 60
        lines = ["P%4d %04x N=%d S=%d/%d..%d 2024-08-23 %02d:%02d:%02d dT=%d Crc=%d"
                 % (number, mark, len(codes), 11, low, high, h, m, s, period, sum(codes) & 0xFFFF)]
    else:
        lines = ["P%4d Empty page!!!" % number]
    for offset in range(0, 512, 16):
        words = struct.unpack("<8H", page[offset:offset + 16])
        address = (number << 10) + offset
        lines.append("%06x  " % (address & 0xFFFFFF) + "".join("   %04x" % w for w in words))
    return "".join(line + "\r\n" for line in lines).encode("ascii")


codes = [2000 + 97 * i for i in range(246)]
put("fuzz_dump_file", "three_pages_and_empty", struct.pack("<I", 300)
    + dump_page(0, 0xCA85, 2, codes, 8991, 3600, -500, 1500)
    + dump_page(1, 0xCA85, 2, codes, 8991, 3600 + 492, -500, 1500)
    + dump_page(2, 0xCA85, 3, codes[:40], 8992, 0, 0, 1000)
    + dump_page(3, 0xFFFF, 255, [], 0, 0, -1, -1))
put("fuzz_dump_file", "one_short_page", struct.pack("<I", 20)
    + dump_page(0, 0xCA85, 1, codes[:3], 0, 3661, 0, 100))

# --- Simulator flash page reads (mode 40: sealed frames, an archive of 6 packets): page 0,
# the last chunk of page 4095, past the end, without the flash bit.
flash_requests = [[1, 0x41, 15] + list(struct.pack("<I", a))
                  for a in (0x80000000, 0x803FFF80, 0x80400000, 0x00000400)]
put("fuzz_sim_requests", "flash_pages",
    bytes([40]) + b"".join(bytes([len(r)]) + bytes(r) for r in flash_requests))  # 6 packets

# --- Download progress: by-date flag, span start, span length + 2^31, then frames as a length
# byte and the frame's bytes (no CRC).
opener = [1, 0x41, 2, 11, 0, 10, 0, 11, 0, 0, 3, 232, 0, 30, 0, 0, 0, 10, 23, 31, 12, 23, 20, 7, 208, 8, 52, 9, 152]
further = [1, 0x41, 3, 3, 7, 208, 8, 52, 9, 152]
closing = [1, 0x41, 7, 2, 0, 18, 214, 135]
put("fuzz_download_progress", "full",
    bytes([0]) + struct.pack("<II", 0, 2**31) + bytes([len(opener)] + opener + [len(further)] + further + [len(closing)] + closing))
put("fuzz_download_progress", "by_date",
    bytes([1]) + struct.pack("<II", 4000000000, 2**31 + 3600) + bytes([len(opener)] + opener + [len(further)] + further))

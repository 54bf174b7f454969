#!/usr/bin/python3
"""Writes the small stand-in speech model the local backend serves, and its manifest.

The files have the format of the real Whisper tiny model for the offline recogniser (an encoder
with the Whisper metadata, a decoder with the self-attention cache, a base64 token list), but the
decoder is a fixed table: after the start sequence it spells one sentence in the language of the
language token, "Καλημέρα σας" for Greek and "Good morning" for English, then ends. Recognition
through it is exact and predictable; real recognition needs the real model files.

usage: make_speech_model.py <output folder> <manifest path>
"""
import base64
import hashlib
import json
import os
import sys

import onnx
from onnx import TensorProto, helper

# Token ids: the sentence pieces first, then the special tokens.
PIECES = ["Καλ", "ημέρα", " σας", "Good", " morning"]
EOT, SOT, LANG_EN, LANG_EL, TRANSLATE, TRANSCRIBE, NO_TIMESTAMPS, NO_SPEECH, BLANK = range(5, 14)
VOCAB = 16
TEXT_LAYERS, TEXT_CTX, TEXT_STATE = 1, 64, 8
FOLLOWS = {0: 1, 1: 2, 2: EOT, 3: 4, 4: EOT}
FIRST = {LANG_EL: 0, LANG_EN: 3}

SPECIAL = {EOT: "<|endoftext|>", SOT: "<|startoftranscript|>", LANG_EN: "<|en|>", LANG_EL: "<|el|>",
           TRANSLATE: "<|translate|>", TRANSCRIBE: "<|transcribe|>", NO_TIMESTAMPS: "<|notimestamps|>",
           NO_SPEECH: "<|nospeech|>", BLANK: "<|blank|>"}

METADATA = {
    "model_type": "whisper-tiny",
    "n_mels": 80, "n_audio_ctx": 1500, "n_audio_state": 8, "n_audio_head": 1, "n_audio_layer": 1,
    "n_vocab": VOCAB, "n_text_ctx": TEXT_CTX, "n_text_state": TEXT_STATE, "n_text_head": 1,
    "n_text_layer": TEXT_LAYERS, "sot": SOT, "sot_index": 0, "eot": EOT, "blank_id": BLANK,
    "is_multilingual": 1, "no_speech": NO_SPEECH, "non_speech_tokens": "", "transcribe": TRANSCRIBE,
    "translate": TRANSLATE, "sot_prev": BLANK, "sot_lm": BLANK, "no_timestamps": NO_TIMESTAMPS,
    "sot_sequence": f"{SOT},{LANG_EN},{TRANSCRIBE}",
    "all_language_tokens": f"{LANG_EN},{LANG_EL}", "all_language_codes": "en,el",
}


def model(graph):
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="brontavela")
    m.ir_version = 8
    onnx.checker.check_model(m)
    return m


def encoder():
    mel = helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, 80, "n_frames"])
    k = helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, [1, 1, 1, 1])
    v = helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, [1, 1, 1, 1])
    nodes = [
        helper.make_node("ReduceMean", ["mel"], ["mean"], axes=[1, 2], keepdims=1),
        helper.make_node("Unsqueeze", ["mean", "zero_axis"], ["n_layer_cross_k"]),
        helper.make_node("Identity", ["n_layer_cross_k"], ["n_layer_cross_v"]),
    ]
    axis = helper.make_tensor("zero_axis", TensorProto.INT64, [1], [0])
    m = model(helper.make_graph(nodes, "encoder", [mel], [k, v], [axis]))
    for key, value in METADATA.items():
        entry = m.metadata_props.add()
        entry.key, entry.value = key, str(value)
    return m


def decoder():
    cache = [TEXT_LAYERS, 1, TEXT_CTX, TEXT_STATE]
    inputs = [
        helper.make_tensor_value_info("tokens", TensorProto.INT64, [1, "n_tokens"]),
        helper.make_tensor_value_info("in_n_layer_self_k_cache", TensorProto.FLOAT, cache),
        helper.make_tensor_value_info("in_n_layer_self_v_cache", TensorProto.FLOAT, cache),
        helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, [1, 1, 1, 1]),
        helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, [1, 1, 1, 1]),
        helper.make_tensor_value_info("offset", TensorProto.INT64, [1]),
    ]
    outputs = [
        helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "n_tokens", VOCAB]),
        helper.make_tensor_value_info("out_n_layer_self_k_cache", TensorProto.FLOAT, cache),
        helper.make_tensor_value_info("out_n_layer_self_v_cache", TensorProto.FLOAT, cache),
    ]
    # Each row scores the token that follows its token; the language rows outweigh the others, and
    # the rows of all given tokens are summed, so the start sequence continues in its language.
    table = [[0.0] * VOCAB for _ in range(VOCAB)]
    for token, following in FOLLOWS.items():
        table[token][following] = 1.0
    for language, first in FIRST.items():
        table[language][first] = 10.0
    flat = [x for row in table for x in row]
    nodes = [
        helper.make_node("Gather", ["table", "tokens"], ["rows"], axis=0),
        helper.make_node("ReduceSum", ["rows", "token_axis"], ["summed"], keepdims=1),
        helper.make_node("Add", ["rows", "summed"], ["logits"]),
        helper.make_node("Identity", ["in_n_layer_self_k_cache"], ["out_n_layer_self_k_cache"]),
        helper.make_node("Identity", ["in_n_layer_self_v_cache"], ["out_n_layer_self_v_cache"]),
    ]
    initialisers = [helper.make_tensor("table", TensorProto.FLOAT, [VOCAB, VOCAB], flat),
                    helper.make_tensor("token_axis", TensorProto.INT64, [1], [1])]
    return model(helper.make_graph(nodes, "decoder", inputs, outputs, initialisers))


def tokens():
    lines = []
    for token in range(VOCAB):
        text = PIECES[token] if token < len(PIECES) else SPECIAL.get(token, f"<|unused{token}|>")
        lines.append(f"{base64.b64encode(text.encode('utf-8')).decode('ascii')} {token}\n")
    return "".join(lines).encode("ascii")


def main():
    folder, manifest = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    files = {
        "tiny-encoder.int8.onnx": encoder().SerializeToString(),
        "tiny-decoder.int8.onnx": decoder().SerializeToString(),
        "tiny-tokens.txt": tokens(),
    }
    listed = {}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        listed[name] = {"bytes": len(data), "sha256": hashlib.sha256(data).hexdigest()}
    os.makedirs(os.path.dirname(manifest) or ".", exist_ok=True)
    with open(manifest, "w", encoding="utf-8") as out:
        json.dump({"model": "speech-tiny-v1", "files": listed}, out, indent=2)
        out.write("\n")


if __name__ == "__main__":
    main()

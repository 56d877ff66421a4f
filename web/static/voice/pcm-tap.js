/* global AudioWorkletProcessor, registerProcessor */
// The live dictation's audio tap: posts a copy of each block of the first
// input channel to the page, which resamples and frames it.
class QuenkPcmTap extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel) this.port.postMessage(channel.slice(0));
    return true;
  }
}
registerProcessor('quenk-pcm-tap', QuenkPcmTap);

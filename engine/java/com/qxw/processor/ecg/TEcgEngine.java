package com.qxw.processor.ecg;

/**
 * The ECG analysis engine as seen from Java: the native methods of the
 * engine library EcgEngine (libEcgEngine.so, found on java.library.path).
 *
 * Replies are the engine's reply bytes: the JSON result document (UTF-8),
 * or, once Initialize has been called, the XML envelope with the Base64 HTML
 * conclusion (Windows-1251). An empty reply is null. The engine keeps one
 * analysis state per process; its calls are served one at a time.
 */
public class TEcgEngine {
    static {
        System.loadLibrary("EcgEngine");
    }

    /** Switches the replies to the XML envelope for the rest of the process. */
    public native void Initialize(byte[] settings);

    /** Frees the engine object left by Initialize; harmless when there is none. */
    public native void Finalize();

    /** Analyses one ECG item (JSON text of an item with its EDF as Base64). */
    public native byte[] ProcessShortECG(byte[] item);

    /** Analyses a list request (ItemsCount, Item0..ItemN-1), the last item against the one before it. */
    public native byte[] ProcessListECG(byte[] request);

    /** The engine version, 20220705. */
    public native int getVersion();

    /** a + b with 32-bit wrap-around. */
    public native int summ(int a, int b);
}

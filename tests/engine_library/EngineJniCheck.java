import com.qxw.processor.ecg.TEcgEngine;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Base64;

/**
 * Calls every native method of TEcgEngine in the order a Java host uses
 * them and prints one line per call: "name=null", "name=bytes:<Base64 of the
 * reply>", "name=exception:<Base64 of the message>", "name=int:<value>" or
 * "name=ok". The requests are files of the folder given as the argument.
 */
public class EngineJniCheck {
    private static final TEcgEngine engine = new TEcgEngine();

    private static String bytes(byte[] b) {
        return b == null ? "null" : "bytes:" + Base64.getEncoder().encodeToString(b);
    }

    private static String exception(Exception e) {
        String m = e.getMessage() == null ? "" : e.getMessage();
        return "exception:" + Base64.getEncoder().encodeToString(m.getBytes(StandardCharsets.UTF_8));
    }

    private interface Call {
        String run() throws Exception;
    }

    private static void report(String name, Call c) {
        String result;
        try {
            result = c.run();
        } catch (Exception e) {
            result = exception(e);
        }
        System.out.println(name + "=" + result);
    }

    public static void main(String[] args) throws Exception {
        Path dir = Path.of(args[0]);
        byte[] item = Files.readAllBytes(dir.resolve("item.json"));
        byte[] list = Files.readAllBytes(dir.resolve("list.json"));
        byte[] empty = Files.readAllBytes(dir.resolve("empty.json"));
        byte[] broken = Files.readAllBytes(dir.resolve("broken.json"));
        byte[] nested = Files.readAllBytes(dir.resolve("nested.json"));

        report("version", () -> "int:" + engine.getVersion());
        report("summMax", () -> "int:" + engine.summ(2147483647, 1));
        report("summNeg", () -> "int:" + engine.summ(-5, 3));
        report("finalizeNone", () -> { engine.Finalize(); engine.Finalize(); return "ok"; });
        report("shortJson", () -> bytes(engine.ProcessShortECG(item)));
        report("listJson", () -> bytes(engine.ProcessListECG(list)));
        report("listEmptyRequest", () -> bytes(engine.ProcessListECG(new byte[0])));
        report("listNoItems", () -> bytes(engine.ProcessListECG(empty)));
        report("listNested", () -> bytes(engine.ProcessListECG(nested)));
        report("shortBroken", () -> bytes(engine.ProcessShortECG(broken)));
        report("shortNull", () -> bytes(engine.ProcessShortECG(null)));
        report("initNull", () -> { engine.Initialize(null); return "ok"; });
        report("init", () -> { engine.Initialize(new byte[] {1, 2, 3}); return "ok"; });
        report("shortXml", () -> bytes(engine.ProcessShortECG(item)));
        report("listXml", () -> bytes(engine.ProcessListECG(list)));
        report("finalize", () -> { engine.Finalize(); engine.Finalize(); return "ok"; });
        report("listXmlAfterFinalize", () -> bytes(engine.ProcessListECG(list)));
        // A host that ends without Finalize leaves an engine object behind;
        // it is freed when the library is unloaded at exit.
        report("initAtEnd", () -> { engine.Initialize(new byte[] {4}); return "ok"; });
    }
}

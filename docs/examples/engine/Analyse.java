import com.qxw.processor.ecg.TEcgEngine;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Base64;

/**
 * The analysis engine called from Java: analyses the EDF recordings of one
 * patient, oldest first (the newest is the current ECG, the one before it
 * the ECG it is compared with), and prints the result document.
 *
 * <pre>
 *   java -Djava.library.path=LIBDIR -cp CLASSES Analyse EDF...
 * </pre>
 *
 * The engine reads the reference tables from the folder "us" of the current
 * folder. Exit code 0 for a result document, 1 when the engine answered
 * with a failure text or nothing, 2 for a wrong command line.
 */
public class Analyse {
    /** A JSON string of the text. */
    static String json(String s) {
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }

    /** The recording's start "dd.mm.yyyy hh:nn:ss" from the EDF header. */
    static String start(byte[] edf) {
        String date = new String(edf, 168, 8, StandardCharsets.US_ASCII);
        String time = new String(edf, 176, 8, StandardCharsets.US_ASCII);
        int yy = Integer.parseInt(date.substring(6, 8));
        return date.substring(0, 6) + (yy >= 85 ? 1900 + yy : 2000 + yy) + " " + time.replace('.', ':');
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 0) {
            System.err.println("usage: Analyse EDF...");
            System.exit(2);
        }
        // The list request; each item is an ECG object written as a JSON
        // text of its own and put into the request as a string.
        StringBuilder request = new StringBuilder("{\"ItemsCount\": " + json(String.valueOf(args.length)));
        for (int k = 0; k < args.length; ++k) {
            byte[] edf = Files.readAllBytes(Path.of(args[k]));
            String item = "{\"Id\": " + json(String.valueOf(k + 1))
                    + ", \"InputDateTime\": " + json(start(edf))
                    + ", \"Description\": " + json("ЭКГ в 12-ти отведениях")
                    + ", \"PrintFrom\": \"1\", \"Type\": \"12\", \"ivr\": \"0\""
                    + ", \"Data\": " + json(Base64.getEncoder().encodeToString(edf)) + "}";
            request.append(", ").append(json("Item" + k)).append(": ").append(json(item));
        }
        request.append('}');

        byte[] reply = new TEcgEngine().ProcessListECG(request.toString().getBytes(StandardCharsets.UTF_8));
        String text = reply == null ? "" : new String(reply, StandardCharsets.UTF_8);
        System.out.println(text);
        // A failure is a text, not a document: "ERROR Processing List ECG", ...
        System.exit(text.startsWith("{") ? 0 : 1);
    }
}
